// The three object lists of the file manager (names, paths, file objects):
// two sentinels packed into the header and a guard held for each step. New
// elements go to the front.
#include "core/files/file_manager.h"

namespace {

// Holds a list's guard for one list step.
class lfiguard {
 public:
  // The thread services are found through the context and stay null when any link of that chain is
  // missing. The list itself must not be null, so callers check it before building the guard.
  lfiguard(lfictx *ctx, lfill *list)
      : ts_(ctx != nullptr && ctx->prcxp_lfictx != nullptr &&
                    ctx->prcxp_lfictx->oprcxp_lfiprctx != nullptr
                ? ctx->prcxp_lfictx->oprcxp_lfiprctx->ts_lfioprctx
                : nullptr),
        list_(list) {
    sltsmda(ts_, &list_->grd_lfill);
  }
  ~lfiguard() { sltsmdr(ts_, &list_->grd_lfill); }
  lfiguard(const lfiguard &) = delete;
  lfiguard &operator=(const lfiguard &) = delete;

 private:
  sltsctx *ts_;
  lfill *list_;
};

// Walks the whole list, so the cost grows with its length. It takes no guard itself; the caller
// must hold the list's guard.
bool lfiismember(const lfill *list, const lfille *elem) {
  for (const lfille *e = list->head_lfill.next_lfille;
       e != nullptr && e != &list->tail_lfill; e = e->next_lfille)
    if (e == elem) return true;
  return false;
}

void lfillbad(lfictx *ctx, uint8_t *mark, const char *text) {
  lfirec(ctx, mark, LFIERR_BADARG, 0, static_cast<int>(lwsfttxp), text, 0);
}

}  // namespace

extern "C" int32_t lfillil(lfictx *ctx, lfill *list, uint8_t *mark) {
  if (list == nullptr) {
    lfillbad(ctx, mark, "lfillil()");
    return -2;
  }
  list->head_lfill.next_lfille = &list->tail_lfill;
  list->head_lfill.prev_lfille = nullptr;
  list->tail_lfill.next_lfille = nullptr;
  list->tail_lfill.prev_lfille = &list->head_lfill;
  // Resets the guard as well, so the list must not be in use yet. Elements already linked would be
  // dropped without release.
  list->grd_lfill = sltsmx{};
  return 0;
}

extern "C" int32_t lfillae(lfictx *ctx, lfill *list, lfille *elem,
                           uint8_t *mark) {
  if (list == nullptr || elem == nullptr) {
    lfillbad(ctx, mark, "lfillae()");
    return -2;
  }
  lfiguard g(ctx, list);
  // In an empty list this is the tail sentinel, so the same four writes serve both cases. Adding A
  // and then B gives head, B, A, tail.
  lfille *first = list->head_lfill.next_lfille;
  elem->next_lfille = first;
  elem->prev_lfille = &list->head_lfill;
  first->prev_lfille = elem;
  list->head_lfill.next_lfille = elem;
  return 0;
}

extern "C" int32_t lfillre(lfictx *ctx, lfill *list, lfille *elem,
                           uint8_t *mark) {
  if (list == nullptr || elem == nullptr) {
    lfillbad(ctx, mark, "lfillre()");
    return -2;
  }
  lfiguard g(ctx, list);
  // An element already removed has null links, and unlinking it again would write through null.
  // The membership walk turns that into a recorded error and -2.
  if (!lfiismember(list, elem)) {
    lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_NOTMEMBER,
           static_cast<int>(lwsfttxp), "List element not found", 0);
    return -2;
  }
  elem->prev_lfille->next_lfille = elem->next_lfille;
  elem->next_lfille->prev_lfille = elem->prev_lfille;
  lfillik(elem);
  return 0;
}

extern "C" lfille *lfillnx(lfictx *ctx, lfill *list, lfille *elem,
                           uint8_t *mark) {
  if (list == nullptr) {
    lfillbad(ctx, mark, "lfillnx()");
    return nullptr;
  }
  lfiguard g(ctx, list);
  // A null element starts the walk. The guard covers this one step only, so a caller that removes
  // elements must fetch the successor first: removal clears the links.
  lfille *n =
      elem == nullptr ? list->head_lfill.next_lfille : elem->next_lfille;
  return n == &list->tail_lfill ? nullptr : n;
}

extern "C" int32_t lfillmem(lfictx *ctx, lfill *list, lfille *elem,
                            uint8_t *mark) {
  if (list == nullptr || elem == nullptr) {
    lfillbad(ctx, mark, "lfillmem()");
    return -2;
  }
  lfiguard g(ctx, list);
  // Both answers are nonzero: 1 means member, 2 means not a member. Compare with 1 rather than
  // testing for truth.
  return lfiismember(list, elem) ? 1 : 2;
}

extern "C" void lfillik(lfille *elem) {
  if (elem == nullptr) return;
  elem->next_lfille = nullptr;
  elem->prev_lfille = nullptr;
}
