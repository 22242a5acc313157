// Doubly linked lists of the memory manager, held by a head pointer alone.
//
// The head's previous link points to the last element and the last
// element's next link is null, so appending at the end and removing any
// element are both constant-time without a separate tail pointer.
#ifndef MORVEX_CORE_MEMORY_LIST_H
#define MORVEX_CORE_MEMORY_LIST_H

#ifdef __cplusplus

// T is the element record; Prev and Next name its two link fields.
template <typename T, T *T::*Prev, T *T::*Next>
struct lmmlist {
  // Appends e after the current last element.
  static void append(T **head, T *e) {
    e->*Next = nullptr;
    if (*head == nullptr) {
      e->*Prev = e;
      *head = e;
      return;
    }
    T *last = (*head)->*Prev;
    last->*Next = e;
    e->*Prev = last;
    (*head)->*Prev = e;
  }

  // Unlinks e, which must be on the list.
  static void remove(T **head, T *e) {
    T *next = e->*Next;
    if (e == *head) {
      *head = next;
      if (next != nullptr) next->*Prev = e->*Prev;  // new head keeps the last
    } else {
      (e->*Prev)->*Next = next;
      if (next != nullptr)
        next->*Prev = e->*Prev;
      else
        (*head)->*Prev = e->*Prev;  // e was the last
    }
    e->*Next = nullptr;
    e->*Prev = nullptr;
  }
};

#endif  // __cplusplus

#endif  // MORVEX_CORE_MEMORY_LIST_H
