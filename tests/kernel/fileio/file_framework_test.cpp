// The file I/O framework's set-up, contexts, handles, pooled objects and
// the operations on database files that complete inside kgffsubmit.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "kernel/fileio/file_framework_internal.h"
#include "kernel/fileio/framework_host.h"

namespace {

using fftest::FrameworkHost;
using kerneltest::protect;

using fftest::kBlock;
// The type becomes the top byte of a file's key, so the first key generated for type 3 is
// 0x03000001, and the literal keys in these tests depend on this value.
constexpr uint32_t kType = 3;
// Heap scans show the first 15 characters of a chunk's comment.
constexpr const char* kHeapDesc = "KGFF handle hea";

// The fixture adds to the host the helpers the tests share: files made directly in the layer,
// their length on disk, the FIB behind a key and counts of heap chunks by comment. Tests call
// connect() themselves because several need other tables or slot limits.
class FileFramework : public FrameworkHost {
 protected:
  // A block file of n data blocks made through the layer.
  std::string make_file(const std::string& name, int32_t n, uint32_t bs = kBlock) {
    const std::string path = dir / name;
    slerc e{};
    // The layer is called directly, so the file exists without the framework having seen it. One
    // header block precedes the data: n = 4 gives a file of 5 * bs bytes.
    skgfrcre(&e, kgffpgap(ctx)->kgffpgrc, path.c_str(), path.size(), kType, bs, n);
    EXPECT_EQ(e.slercoer, 0);
    return path;
  }
  // A result of -1 stands for a file that is not there, which keeps it distinct from an empty file
  // of length 0.
  static off_t length(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  // The lookup raises when the key has no FIB. The failed expectation is then recorded but the
  // test runs on with a null pointer, so use this for keys known to be registered.
  kgfffib* fib_of(uint32_t key) {
    kgfffib* fib = nullptr;
    EXPECT_EQ(raised([&] { fib = kgffgfib(ctx, hd, key); }), 0);
    return fib;
  }
  // Called by kghscn for the chunks of a heap, with the map of chunks() passed through arg. A
  // chunk without a comment is counted under the empty string, since a null pointer cannot become
  // a map key.
  static void count_chunk(kgsmp*, kghds*, void* arg, kghhd*, size_t, const char*, const char* comment, uint32_t,
                          kghds*) {
    (*static_cast<std::map<std::string, int>*>(arg))[comment != nullptr ? comment : ""]++;
  }
  // The comment must be given as the scan shows it, cut to 15 characters. A longer text would
  // match nothing and give 0, which reads like a heap with nothing left in it.
  int chunks(kghds* h, const std::string& comment) {
    std::map<std::string, int> m;
    kghscn(ctx, h, count_chunk, &m);
    return m[comment];
  }
};

// --- set-up -----------------------------------------------------------------

TEST_F(FileFramework, ProcessAreaHoldsTheVectorTheLayersAndTheLimit) {
  kgffpga* pga = kgffpgap(ctx);
  ASSERT_NE(pga, nullptr);
  // The vector is the first thing in the process area, so both calls must give the same address;
  // code holding the vector relies on that.
  EXPECT_EQ(reinterpret_cast<void*>(kgffgiv(ctx)), reinterpret_cast<void*>(pga));
  EXPECT_EQ(pga->kgffpgvec.kgffvecqry, &kgffquery);
  EXPECT_EQ(pga->kgffpgvec.kgffvecsub, &kgffsubmit);
  EXPECT_EQ(pga->kgffpgvec.kgffvecgo, &kgffgo);
  EXPECT_EQ(pga->kgffpgvec.kgffvecchk, &kgffchk);
  EXPECT_EQ(pga->kgffpgvec.kgffvecwat, &kgffwat);
  EXPECT_EQ(pga->kgffpgpoll, 1u);  // the block layer collects completions by polling
  EXPECT_EQ(pga->kgffpglim, 64u);
  EXPECT_EQ(pga->kgffpgnopen, 0u);
  EXPECT_TRUE(kgfflempty(&pga->kgffpgopen));
  EXPECT_EQ(pga->kgffpgrc->skgfrgctx, ctx);
  EXPECT_EQ(pga->kgffpgqc->skgfqgctx, ctx);
  // kgffpg2: the post routine and this process's wait handle.
  EXPECT_EQ(ctx->kgsfpa[1], reinterpret_cast<void*>(&kgffrpst));
  // The words are copied out of the raw process record, with no typed view of it. The fourth must
  // be this process's pid, which shows that the area was filled for this process.
  uintptr_t words[4];
  memcpy(words, process_record + fftest::kAreaOffset, sizeof words);
  EXPECT_EQ(words[3], static_cast<uintptr_t>(getpid()));
  EXPECT_NE(shared->kgffsg, nullptr);
}

TEST_F(FileFramework, OpenFileLimitIsTheSmallerOfRequestAndLayerAndNeverZero) {
  // The set-up may run again on a process that already has its area. The first two arguments land
  // in kgffpgnoa and kgffpgnod; the limit of 3 is below what the layer allows and is taken as it
  // is.
  ASSERT_EQ(raised([&] { kgffpgi(ctx, 1, 1, 3, nullptr, nullptr, nullptr, nullptr, 0x6); }), 0);
  kgffpga* pga = kgffpgap(ctx);
  EXPECT_EQ(pga->kgffpglim, 3u);
  EXPECT_EQ(pga->kgffpgnoa, 1u);
  EXPECT_EQ(pga->kgffpgnod, 1u);
  // This request is larger than the layer can grant, so the layer's own limit wins. Its value
  // depends on the system, which is why the test checks bounds and no exact number. The area read
  // through pga is still the same one.
  ASSERT_EQ(raised([&] { kgffpgi(ctx, 0, 0, 0x7fffffff, nullptr, nullptr, nullptr, nullptr, 0); }), 0);
  EXPECT_LT(pga->kgffpglim, 0x7fffffffu);
  EXPECT_GT(pga->kgffpglim, 0u);
  // A limit of zero would leave a process unable to open a file, so it is raised as an error and
  // not stored.
  EXPECT_EQ(raised([&] { kgffpgi(ctx, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0); }), KGFF_E_LIMIT);
}

TEST_F(FileFramework, RolesInsideTheMaskMayNotDoAsynchronousIo) {
  // Mask 0x6 has bits 1 and 2 set, so roles 1 and 2 are the ones inside it. The first two
  // arguments are 0 here so that the role alone decides the answer of kgffios.
  ASSERT_EQ(raised([&] { kgffpgi(ctx, 0, 0, 8, nullptr, nullptr, nullptr, nullptr, 0x6); }), 0);
  struct {
    int role;  // -1: none set
    // A 1 from kgffios means that asynchronous I/O is denied. Role 1 tests bit 1 of 0x6 and gives
    // 1; role 3 tests bit 3 and gives 0; role 200 has no bit in the mask and gives 0.
    uint32_t ios;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 0}, {200, 0}};
  for (const auto& c : cases) {
    // The role is wiped before each case, otherwise the case with none set would depend on what
    // ran before it.
    kgffpgap(ctx)->kgffpgrole = 0;
    if (c.role >= 0) kgffsusr(ctx, static_cast<uint32_t>(c.role));
    EXPECT_EQ(kgffios(ctx), c.ios) << c.role;
  }
}

// --- contexts and handles ----------------------------------------------------

TEST_F(FileFramework, ContextAndHandleLiveAndDie) {
  connect();
  EXPECT_EQ(cx->kgffcxchk, KGFF_CX_CHECK);
  // The context sits in the file table and the handle in a table of its own, so both get slot 1
  // and kgffhdsame is 0.
  EXPECT_EQ(cx->kgffcxslot, 1u);
  EXPECT_EQ(hd->kgffhdchk, KGFF_HD_CHECK);
  EXPECT_EQ(hd->kgffhdfsl, 1u);
  EXPECT_EQ(hd->kgffhdosl, 1u);
  EXPECT_EQ(hd->kgffhdsame, 0u);
  ASSERT_NE(hd->kgffhdsb, nullptr);
  // The layer's part of the status block lies straight behind the framework's record in one
  // allocation, so the two are freed together.
  EXPECT_EQ(static_cast<void*>(hd->kgffhdsb->kgffrsbos), static_cast<void*>(hd->kgffhdsb + 1));
  for (const kgffqg& g : hd->kgffhdqg) EXPECT_TRUE(kgfflempty(&g.kgffqgpend) && kgfflempty(&g.kgffqgrun));
  EXPECT_EQ(chunks(ctx->kgsmpg, "KGFF context"), 1);
  EXPECT_EQ(chunks(ctx->kgsmpg, kHeapDesc), 1);

  kgffhd* second = nullptr;
  // This handle is given the context's own table. It therefore shares the key entries with the
  // context, is flagged kgffhdsame, and needs a slot of its own beside the context's.
  ASSERT_EQ(raised([&] { second = kgffcon(ctx, cx, table); }), 0);
  EXPECT_EQ(second->kgffhdsame, 1u);
  EXPECT_EQ(second->kgffhdosl, 2u);  // the context holds slot 1 of the file table

  // Handles go before their context, because the FIBs they use come from the context's heap. The
  // chunk counts afterwards show that both handle heaps, and later the context, were freed.
  ASSERT_EQ(raised([&] {
              kgffdcn(ctx, second);
              kgffdcn(ctx, hd);
            }),
            0);
  EXPECT_EQ(chunks(ctx->kgsmpg, kHeapDesc), 0);
  ASSERT_EQ(raised([&] { kgffdes(ctx, cx); }), 0);
  EXPECT_EQ(chunks(ctx->kgsmpg, "KGFF context"), 0);
}

TEST_F(FileFramework, RecordsWithoutTheirCheckWordAreRefused) {
  connect();
  // What a destroyed context or a disconnected handle leaves: the check
  // word cleared.
  kgffcx dead_cx = *cx;
  // The check words are cleared in copies, so the real context and handle stay valid and the
  // refusal can only come from the check word.
  dead_cx.kgffcxchk = 0;
  kgffhd dead_hd = *hd;
  dead_hd.kgffhdchk = 0;
  // A null handle takes the same path as a dead one. The six entry points each raise an error of
  // their own, which tells a caller which one was given the bad handle.
  for (kgffhd* h : {&dead_hd, static_cast<kgffhd*>(nullptr)}) {
    EXPECT_EQ(raised([&] { kgffdcn(ctx, h); }), KGFF_E_DISCONNECT);
    EXPECT_EQ(raised([&] { kgffsubmit(ctx, h, KGFF_OP_UNIT, &prm, &res, 1, nullptr, nullptr); }), KGFF_E_SUBMIT);
    EXPECT_EQ(raised([&] { kgffquery(ctx, h, KGFF_OP_UNIT, &prm, 1); }), KGFF_E_QUERY);
    EXPECT_EQ(raised([&] { kgffgo(ctx, h); }), KGFF_E_GO);
    EXPECT_EQ(raised([&] { kgffchk(ctx, h); }), KGFF_E_CHK);
    EXPECT_EQ(raised([&] { kgffwat(ctx, h, 1); }), KGFF_E_WAT);
  }
  for (kgffcx* c : {&dead_cx, static_cast<kgffcx*>(nullptr)}) {
    EXPECT_EQ(raised([&] { kgffcon(ctx, c, own); }), KGFF_E_CONNECT);
    EXPECT_EQ(raised([&] { kgffdes(ctx, c); }), KGFF_E_DESTROY);
  }
  // The context is valid here, so the error is due to the missing table alone.
  EXPECT_EQ(raised([&] { kgffcon(ctx, cx, nullptr); }), KGFF_E_CONNECT);
}

TEST_F(FileFramework, CreationNeedsAnOutPointerAndATable) {
  connect();
  kgffcx* out = nullptr;
  EXPECT_EQ(raised([&] { kgffcre(ctx, nullptr, table, 0, nullptr, nullptr); }), KGFF_E_CREATE);
  EXPECT_EQ(raised([&] { kgffcre(ctx, &out, nullptr, 0, nullptr, nullptr); }), KGFF_E_CREATE);
}

TEST_F(FileFramework, FailedCreationAndConnectionLeaveNothingBehind) {
  connect(false, 1);  // the context and the handle took the only slots
  kgffcx* out = nullptr;
  // The error comes from the table code, after kgffcre has started its work. It must undo that
  // work before the error goes on: out stays null and the number of context chunks stays 1.
  EXPECT_EQ(raised([&] { kgffcre(ctx, &out, table, 0, nullptr, nullptr); }), KGK_E_RSV_FULL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(chunks(ctx->kgsmpg, "KGFF context"), 1);
  EXPECT_EQ(raised([&] { kgffcon(ctx, cx, own); }), KGK_E_RSV_FULL);
  EXPECT_EQ(chunks(ctx->kgsmpg, kHeapDesc), 1);
  // A connection that fails for want of a slot must give up its table handles too. One left behind
  // would make this count 3 or more.
  EXPECT_EQ(chunks(ctx->kgsmpg, "KGK handle"), 2);  // the first handle's two
}

TEST_F(FileFramework, DisconnectingWithAQueuedRequestIsRefused) {
  connect();
  // A request waiting in a group, as a queued transfer leaves it.
  for (int group : {0, 8}) {
    // A request blocks the disconnect whether it is still waiting or already running, so both
    // lists of the group are tried.
    for (bool pending : {true, false}) {
      skgfrrq* rq = nullptr;
      ASSERT_EQ(raised([&] { rq = static_cast<skgfrrq*>(kgffalo(ctx, hd, KGFF_T_RRQ, 1)); }), 0);
      kgffqg& g = hd->kgffhdqg[group];
      // A request starts with its list link, which is what allows the cast. Moving that member
      // would break the lists.
      kgffladd(pending ? &g.kgffqgpend : &g.kgffqgrun, reinterpret_cast<kgglk*>(rq));
      EXPECT_EQ(raised([&] { kgffdcn(ctx, hd); }), KGFF_E_BUSY) << group << pending;
      // The refusal must come before anything is torn down: the handle is still valid and the next
      // round uses it.
      EXPECT_EQ(hd->kgffhdchk, KGFF_HD_CHECK);
      // Returning the request also takes it out of the group's list. Without that the next round
      // would start with a busy group, and the last disconnect of the test would fail.
      kgfffre(ctx, hd, KGFF_T_RRQ, rq);
    }
  }
  EXPECT_EQ(raised([&] { kgffdcn(ctx, hd); }), 0);
}

// --- pooled objects ----------------------------------------------------------

TEST_F(FileFramework, ObjectsCarryTheirPartAndReturnToTheTailOfTheirList) {
  connect();
  struct {
    // For each type the table gives the size of the framework's record and of the layer's part
    // behind it. A part of 0 means that the object is the bare record and the checks on the part
    // are skipped.
    uint32_t type;
    size_t record;
    size_t part;
  } types[] = {
      {KGFF_T_FIB, sizeof(kgfffib), skgfrgsz(2)}, {KGFF_T_MSS, sizeof(kgffmss), sizeof(skgfrmss)},
      {KGFF_T_IOV, sizeof(kgffiov), skgfrgsz(1)}, {KGFF_T_RIOSB, sizeof(kgffrsb), skgfrgsz(3)},
      {KGFF_T_FIL, sizeof(kgfffil), skgfqgsz(2)}, {KGFF_T_DEV, sizeof(kgffdev), skgfqgsz(1)},
      {KGFF_T_QIOSB, sizeof(kgffqsb), skgfqgsz(3)}, {KGFF_T_RRQ, sizeof(skgfrrq), 0},
      {KGFF_T_VRQ, sizeof(kgffvrq), 0},
  };
  for (const auto& t : types) {
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    ASSERT_EQ(raised([&] {
                // Two objects are needed to tell the order of the free list apart: with one,
                // taking from the head or the tail would look the same.
                a = kgffalo(ctx, hd, t.type, 0);
                b = kgffalo(ctx, hd, t.type, 0);
              }),
              0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(max_align_t), 0u) << t.type;
    if (t.part != 0) {
      // The pointer to the part is the last member of the record. For a record of 64 bytes it
      // would lie at offset 56 and point to offset 64, the first byte after the record.
      void* part = *reinterpret_cast<void**>(static_cast<char*>(a) + t.record - sizeof(void*));
      EXPECT_EQ(part, static_cast<char*>(a) + t.record) << t.type;
      memset(part, 0x5a, t.part);  // the whole part is the object's
    }
    // Returned in the order a, b and added at the tail, a is at the head and comes out next.
    // Adding at the head would hand out b.
    kgfffre(ctx, hd, t.type, a);
    kgfffre(ctx, hd, t.type, b);
    // First back out is the first returned; cleared on request.
    ASSERT_EQ(raised([&] { c = kgffalo(ctx, hd, t.type, 1); }), 0);
    EXPECT_EQ(c, a) << t.type;
    if (t.part != 0) {
      const char* part = static_cast<char*>(c) + t.record;
      // Clearing wipes the object but must leave this pointer in place, or the record would lose
      // its part.
      EXPECT_EQ(*reinterpret_cast<void**>(static_cast<char*>(c) + t.record - sizeof(void*)), part);
      // The part was filled with 0x5a before the object went back, so a zero in each byte shows
      // that the clearing covers the whole part and not the record alone.
      for (size_t i = 0; i < t.part; i++) ASSERT_EQ(part[i], 0) << t.type << " byte " << i;
    }
    kgfffre(ctx, hd, t.type, c);
  }
  // Type 9 is outside the range of types. The return below passes a live object, so that the type
  // is the sole reason for the refusal.
  EXPECT_EQ(raised([&] { kgffalo(ctx, hd, 9, 0); }), KGFF_E_ALO_TYPE);
  EXPECT_EQ(raised([&] { kgfffre(ctx, hd, 9, hd->kgffhdsb); }), KGFF_E_FRE_TYPE);
}

TEST_F(FileFramework, FibsComeFromTheContextAndCountTheirIncarnations) {
  connect();
  kgfffib* fib = nullptr;
  ASSERT_EQ(raised([&] { fib = static_cast<kgfffib*>(kgffalo(ctx, hd, KGFF_T_FIB, 0)); }), 0);
  // The count starts at 1 although no clearing was asked for, so a fresh FIB does not carry
  // whatever the heap block held.
  EXPECT_EQ(fib->kgfffibinc, 1u);
  EXPECT_GT(kghasp(ctx, &cx->kgffcxhp), 0u);  // the FIB came from the context's heap
  // The generation is made dirty on purpose; the later allocation with clearing must bring it back
  // to 0 while the incarnation stays.
  fib->kgfffibgen = 7;
  kgfffre(ctx, hd, KGFF_T_FIB, fib);
  // FIBs go to a free list in the context and not in the handle, because the file they describe
  // belongs to all handles of the context. The return itself raises the incarnation from 1 to 2,
  // so an old pointer can be told from the new use.
  EXPECT_EQ(cx->kgffcxfre.kgglknxt, &fib->kgfffiblnk);
  EXPECT_EQ(fib->kgfffibinc, 2u);
  // Another handle of the context takes the same block; clearing keeps the
  // incarnation.
  kgffhd* other = nullptr;
  kgfffib* again = nullptr;
  ASSERT_EQ(raised([&] {
              other = kgffcon(ctx, cx, table);
              again = static_cast<kgfffib*>(kgffalo(ctx, other, KGFF_T_FIB, 1));
            }),
            0);
  EXPECT_EQ(again, fib);
  EXPECT_EQ(again->kgfffibinc, 2u);
  EXPECT_EQ(again->kgfffibgen, 0u);
  ASSERT_EQ(raised([&] { kgffdcn(ctx, other); }), 0);
}

TEST_F(FileFramework, ReturningAnOpenFileOrDeviceReturnsWhatHangsOnIt) {
  connect();
  kgffiov* iov = nullptr;
  kgffdev* dev = nullptr;
  ASSERT_EQ(raised([&] {
              iov = static_cast<kgffiov*>(kgffalo(ctx, hd, KGFF_T_IOV, 1));
              // An open file owns its MSS and a device owns its FIL, so kgfffre has to follow
              // these pointers as well as return the object it is given.
              iov->kgffiovmss = static_cast<kgffmss*>(kgffalo(ctx, hd, KGFF_T_MSS, 1));
              dev = static_cast<kgffdev*>(kgffalo(ctx, hd, KGFF_T_DEV, 1));
              dev->kgffdevfil = static_cast<kgfffil*>(kgffalo(ctx, hd, KGFF_T_FIL, 1));
            }),
            0);
  kgffmss* mss = iov->kgffiovmss;
  kgfffil* fil = dev->kgffdevfil;
  kgffpga* pga = kgffpgap(ctx);
  // The file is put on the process's list as an open one would be. Returning it must unlink it,
  // because the same link is then used for the handle's free list.
  kgfflpush(&pga->kgffpgopen, &iov->kgffiovlnk);
  kgfffre(ctx, hd, KGFF_T_IOV, iov);
  kgfffre(ctx, hd, KGFF_T_DEV, dev);
  EXPECT_TRUE(kgfflempty(&pga->kgffpgopen));
  // The objects may still be read after their return, since they sit on the handle's free lists
  // and their memory stays in its heap. The pointers must be null, or the next user of the IOV
  // would share a MSS already given back.
  EXPECT_EQ(iov->kgffiovmss, nullptr);
  EXPECT_EQ(dev->kgffdevfil, nullptr);
  EXPECT_EQ(hd->kgffhdfre[KGFF_T_MSS].kgglknxt, &mss->kgffmsslnk);
  EXPECT_EQ(hd->kgffhdfre[KGFF_T_FIL].kgglknxt, &fil->kgfffillnk);
  EXPECT_EQ(hd->kgffhdfre[KGFF_T_IOV].kgglknxt, &iov->kgffiovlnk);
}

// --- kgffsubmit: the table ---------------------------------------------------

TEST_F(FileFramework, CodesOutsideTheTableAreNotCarried) {
  connect();
  // The table covers 1 to 43 and 101 to 113; 44, 100 and 114 lie just past its edges, and 0 and
  // the largest value are the extremes. No parameters are given, so the code has to be refused
  // before they are read.
  for (uint32_t op : {0u, 44u, 100u, 114u, 0xffffffffu}) EXPECT_EQ(submit(op, {}), KGFF_E_OPCODE) << op;
}

TEST_F(FileFramework, EveryCodeOfTheTableHasAnOperation) {
  for (uint32_t op = 1; op <= 43; op++) {
    // The search must find a row for each code without a gap, and the row must have a function,
    // since kgffsubmit calls through it.
    const kgffope* row = kgffopfind(op);
    ASSERT_NE(row, nullptr) << op;
    EXPECT_NE(row->kgffopefn, nullptr) << op;
  }
  for (uint32_t op = 101; op <= 113; op++) {
    const kgffope* row = kgffopfind(op);
    ASSERT_NE(row, nullptr) << op;
    EXPECT_NE(row->kgffopefn, nullptr) << op;
  }
}

TEST_F(FileFramework, CallbackFollowsCompletedOperationsOutsideSynchronousMode) {
  connect();
  int calls = 0;
  // The lambda captures nothing, so it converts to the plain function pointer the callback needs;
  // the counter travels through the argument.
  auto count = [](kgsmp*, void* arg) { ++*static_cast<int*>(arg); };
  // In synchronous mode the result is there when the call returns, so the callback is not made
  // even though one was given.
  EXPECT_EQ(submit(KGFF_OP_UNIT, {w(&err)}, KGFF_MODE_SYNC, count, &calls), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(res.kgffresw[0], 2048u);
  EXPECT_EQ(submit(KGFF_OP_UNIT, {w(&err)}, KGFF_MODE_QUEUED, count, &calls), 0);
  EXPECT_EQ(submit(KGFF_OP_UNIT, {w(&err)}, KGFF_MODE_ASYNC, count, &calls), 0);
  // One call each from the queued and the asynchronous submission. This operation completes inside
  // kgffsubmit, so the callbacks have run before it returns.
  EXPECT_EQ(calls, 2);
  // No callback when the operation raised.
  EXPECT_EQ(submit(KGFF_OP_NOTAVAIL, {w(&err), 0x03000099}, KGFF_MODE_QUEUED, count, &calls), KGFF_E_NO_FIB);
  EXPECT_EQ(calls, 2);
  // Null records are allowed.
  EXPECT_EQ(raised([&] { kgffsubmit(ctx, hd, KGFF_OP_UNIT, nullptr, nullptr, 1, nullptr, nullptr); }), 0);
}

// --- create (1) --------------------------------------------------------------

TEST_F(FileFramework, CreateWithReuseOfAMissingFileCreatesNothing) {
  connect();
  const std::string path = dir / "missing.dbf";
  ASSERT_EQ(submit(KGFF_OP_CREATE, {w(&err), w(path.c_str()), path.size(), kBlock, 10, kType, KGFF_CREATE_REUSE}),
            0);
  // The first word says whether the file was missing (1) or is there (0), the second gives the
  // size in data blocks. For a missing file that is the size asked for, and no error is raised, so
  // the caller can decide to create it.
  EXPECT_EQ(res.kgffresw[0], 1u);
  EXPECT_EQ(res.kgffresw[1], 10u);
  EXPECT_EQ(length(path), -1);
  // The identification was reported to the host as a create wait.
  ASSERT_EQ(seen_waits.size(), 2u);
  EXPECT_TRUE(seen_waits[0].begin);
  EXPECT_EQ(seen_waits[0].event, fftest::kIdentifyEvent);
  EXPECT_EQ(seen_waits[0].name, path.c_str());
  EXPECT_EQ(seen_waits[0].kind, KGFF_WAIT_CREATE);
  EXPECT_FALSE(seen_waits[1].begin);
  // Without options it is made, header block and ten data blocks.
  ASSERT_EQ(submit(KGFF_OP_CREATE, {w(&err), w(path.c_str()), path.size(), kBlock, 10, kType, 0}), 0);
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(res.kgffresw[0], 0u);
  EXPECT_EQ(length(path), 11 * kBlock);
  EXPECT_EQ(seen_waits.size(), 2u);  // nothing identified this time
}

TEST_F(FileFramework, CreateOfAnExistingFileKeepsResizesOrReplacesIt) {
  connect();
  const std::string path = make_file("existing.dbf", 4);
  // Mark a data block to see whether the file survives.
  FILE* f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // The mark goes at offset kBlock, the first byte of the first data block, because the header
  // block before it belongs to the layer.
  fseek(f, kBlock, SEEK_SET);
  fputs("kept", f);
  fclose(f);
  // The closure reads the file afresh at each call, so it shows the state after the latest create.
  auto marked = [&] { return filetest::read_text(path).substr(kBlock, 4) == "kept"; };

  // The cases run on one file and each starts from the last one's result: 4 data blocks are kept,
  // 6 are asked for and give 7 blocks with the header, then 3 give 4. The replacing case comes
  // last because it destroys the mark.
  struct {
    uint32_t options;
    uintptr_t size;
    off_t length;     // after the call
    uintptr_t r1;
    bool kept;
  } cases[] = {
      {KGFF_CREATE_REUSE, 9, 5 * kBlock, 4, true},         // its own size, reported
      {KGFF_CREATE_CHECK, 6, 7 * kBlock, 6, true},         // resized to the size asked for
      {KGFF_CREATE_CHECK | KGFF_CREATE_REPLACE, 3, 4 * kBlock, 3, false},  // made anew
  };
  for (const auto& c : cases) {
    ASSERT_EQ(submit(KGFF_OP_CREATE, {w(&err), w(path.c_str()), path.size(), kBlock, c.size, kType, c.options}), 0);
    EXPECT_EQ(err.slercoer, 0) << c.options;
    EXPECT_EQ(res.kgffresw[0], 0u) << c.options;
    EXPECT_EQ(res.kgffresw[1], c.r1) << c.options;
    EXPECT_EQ(length(path), c.length) << c.options;
    EXPECT_EQ(marked(), c.kept) << c.options;
  }
  // The temporary FIB went back to the context.
  EXPECT_FALSE(kgfflempty(&cx->kgffcxfre));
}

// --- identify and register (2), release (3), modes (4, 5) --------------------

TEST_F(FileFramework, RegisteringGivesGeneratedOrExplicitKeys) {
  connect();
  const std::string a = make_file("a.dbf", 5);
  const std::string b = make_file("b.dbf", 2);
  const uint32_t ka = register_file(a, kBlock, kType, SKGFR_MODE_RDWR);
  // The key is the type shifted left by 24 bits plus a running number: 3 and 1 give 0x03000001.
  EXPECT_EQ(ka, 0x03000001u);
  EXPECT_EQ(res.kgffresw[1], 5u);
  // With an explicit key the caller chooses the number: type 5 and number 7 give 0x05000007. It
  // uses another type, because a type that already generates its keys refuses explicit ones.
  const uint32_t kb = register_file(b, kBlock, 5, KGFF_MODE_EXPLICIT, 7);
  EXPECT_EQ(kb, 0x05000007u);
  EXPECT_EQ(res.kgffresw[1], 2u);
  // Two registrations with a begin and an end each make four entries, so index 2 is the begin for
  // the second file.
  ASSERT_EQ(seen_waits.size(), 4u);
  EXPECT_EQ(seen_waits[2].kind, KGFF_WAIT_REGISTER);

  kgfffib* fa = fib_of(ka);
  EXPECT_EQ(fa->kgfffibgen, 1u);
  EXPECT_EQ(fa->kgfffibmode, SKGFR_MODE_RDWR);
  EXPECT_STREQ(fa->kgfffibid->skgfrfibname, a.c_str());
  // The FIB is allocated before the file is identified, and the object named in the wait is the
  // very one that ends up registered.
  EXPECT_EQ(seen_waits[0].object, fa);
  ASSERT_EQ(submit(KGFF_OP_GETMODE, {ka}), 0);
  EXPECT_EQ(res.kgffresw[0], SKGFR_MODE_RDWR);
  // The new mode replaces the old one whole; had it been added, the read-write bit would still
  // show in the answer.
  ASSERT_EQ(submit(KGFF_OP_SETMODE, {ka, SKGFR_MODE_SYNC}), 0);
  ASSERT_EQ(submit(KGFF_OP_GETMODE, {ka}), 0);
  EXPECT_EQ(res.kgffresw[0], SKGFR_MODE_SYNC);
  // The key number must fit 24 bits.
  EXPECT_EQ(submit(KGFF_OP_IDENTIFY, {w(&err), w(b.c_str()), b.size(), kBlock, KGFF_MODE_EXPLICIT, 5, 0x1000000}),
            KGFF_E_KEY_RANGE);
}

TEST_F(FileFramework, RegisteringAKeyAgainIdentifiesTheFileAgain) {
  connect();
  const std::string a = make_file("again.dbf", 5);
  // Number 0 is a valid explicit number, so the lowest key of type 3 is 0x03000000 and a zero
  // number must not be taken for a missing one.
  const uint32_t key = register_file(a, kBlock, kType, KGFF_MODE_EXPLICIT, 0);
  EXPECT_EQ(key, 0x03000000u);
  kgfffib* fib = fib_of(key);
  // The file grew meanwhile; the second registration sees it, takes the
  // new mode and raises the generation, so that open files reopen.
  slerc e{};
  skgfrsz(&e, kgffpgap(ctx)->kgffpgrc, fib->kgfffibid, 9);
  ASSERT_EQ(e.slercoer, 0);
  const uint32_t again = register_file(a, kBlock, kType, KGFF_MODE_EXPLICIT | SKGFR_MODE_RDWR, 0);
  EXPECT_EQ(again, key);
  // The FIB is updated in place. Open files point to it, so replacing it would leave them with a
  // stale record; they notice the change by the generation instead.
  EXPECT_EQ(fib_of(key), fib);
  EXPECT_EQ(fib->kgfffibgen, 2u);
  EXPECT_EQ(fib->kgfffibmode, KGFF_MODE_EXPLICIT | SKGFR_MODE_RDWR);
  EXPECT_EQ(res.kgffresw[1], 9u);
  ASSERT_EQ(submit(KGFF_OP_CHANGED, {w(&err), key}), 0);
  EXPECT_EQ(res.kgffresw[0], 1u);
  // A failed identification of a registered key changes neither mode nor
  // generation.
  ASSERT_EQ(unlink(a.c_str()), 0);
  ASSERT_EQ(submit(KGFF_OP_IDENTIFY, {w(&err), w(a.c_str()), a.size(), kBlock, KGFF_MODE_EXPLICIT, kType, 0}), 0);
  // The file is gone, which is reported through the result word and the error record while the
  // call itself returns 0. A caller has to look at both.
  EXPECT_EQ(res.kgffresw[0], 1u);
  EXPECT_EQ(err.slercoer, SKGFR_ERR_STAT);
  EXPECT_EQ(fib->kgfffibgen, 2u);
}

TEST_F(FileFramework, AMissingFileIsReportedAndNotRegistered) {
  connect();
  const std::string path = dir / "none.dbf";
  ASSERT_EQ(submit(KGFF_OP_IDENTIFY, {w(&err), w(path.c_str()), path.size(), kBlock, 0, kType, 0}), 0);
  EXPECT_EQ(res.kgffresw[0], 1u);
  EXPECT_EQ(err.slercoer, SKGFR_ERR_STAT);
  // This is the key the registration would have generated first for type 3, so its absence shows
  // that nothing was inserted.
  EXPECT_EQ(submit(KGFF_OP_GETMODE, {0x03000001}), KGFF_E_NO_FIB);
  EXPECT_FALSE(kgfflempty(&cx->kgffcxfre));  // the FIB went back
}

TEST_F(FileFramework, AFailedInsertionGivesTheFibBack) {
  connect();
  const std::string a = make_file("gen.dbf", 1);
  register_file(a, kBlock, kType);  // class 3 now generates keys
  // The free list is empty before the failing call, so whatever is on it afterwards was returned
  // by that call.
  ASSERT_TRUE(kgfflempty(&cx->kgffcxfre));
  EXPECT_EQ(submit(KGFF_OP_IDENTIFY, {w(&err), w(a.c_str()), a.size(), kBlock, KGFF_MODE_EXPLICIT, kType, 5}),
            KGK_E_CHOOSE_GEN);
  ASSERT_FALSE(kgfflempty(&cx->kgffcxfre));
  // The link is the first member of the FIB, so the list pointer can be cast to it. An incarnation
  // of 2 shows that the FIB was allocated once and returned once.
  EXPECT_EQ(reinterpret_cast<kgfffib*>(cx->kgffcxfre.kgglknxt)->kgfffibinc, 2u);
}

TEST_F(FileFramework, ReleaseFreesTheFibAndTheKey) {
  connect();
  const uint32_t key = register_file(make_file("r.dbf", 1), kBlock, kType);
  kgfffib* fib = fib_of(key);
  // The handle remembers the last key it used. It is set by hand here because a release has to
  // forget it, or a later lookup could be answered from a file that is no longer registered.
  hd->kgffhdlkey = key;
  ASSERT_EQ(submit(KGFF_OP_RELEASE, {w(&err), key}), 0);
  EXPECT_EQ(fib->kgfffibinc, 2u);
  EXPECT_EQ(hd->kgffhdlkey, 0u);
  EXPECT_EQ(submit(KGFF_OP_GETMODE, {key}), KGFF_E_NO_FIB);
  EXPECT_EQ(submit(KGFF_OP_RELEASE, {w(&err), key}), KGFF_E_NO_FIB);
}

// --- close (7), force read-write (8) -----------------------------------------

// An open file as the open path leaves it: opened in the layer, on the
// process's list, stored under its key in the handle's slot.
kgffiov* open_by_hand(kgsmp* ctx, kgffhd* hd, uint32_t key, kgfffib* fib) {
  kgffiov* iov = static_cast<kgffiov*>(kgffalo(ctx, hd, KGFF_T_IOV, 1));
  kgffpga* pga = kgffpgap(ctx);
  slerc e{};
  skgfofi(&e, pga->kgffpgrc, fib->kgfffibid, iov->kgffiovos, 0, SKGFR_MODE_RDWR);
  // Callers have to check for null: nothing has been linked or stored yet when the layer refuses
  // the open.
  if (e.slercoer != 0) return nullptr;
  iov->kgffiovfib = fib;
  iov->kgffiovhd = hd;
  kgfflpush(&pga->kgffpgopen, &iov->kgffiovlnk);
  // The list and the count change together, as closing takes one off both.
  pga->kgffpgnopen++;
  void* value = iov;
  // With a shared table the registration has already put the key there, so the lookup stores the
  // value in this handle's slot. A table of the handle's own does not know the key yet, the lookup
  // gives 0, and the key is inserted.
  if (kgklookup(ctx, hd->kgffhdoth, key, static_cast<uint32_t>(hd->kgffhdosl), &value, 0) == 0) {
    kgkins(ctx, hd->kgffhdoth, key, static_cast<uint32_t>(hd->kgffhdosl), &value);
  }
  return iov;
}

TEST_F(FileFramework, CloseClosesTheHandlesFileAndForgetsTheKey) {
  // Closing is tested with a table of the handle's own and with the context's table, because what
  // happens to the key differs between the two.
  for (bool same : {false, true}) {
    SCOPED_TRACE(same);
    connect(same);
    const uint32_t key = register_file(make_file(same ? "s.dbf" : "o.dbf", 2), kBlock, kType);
    kgffiov* iov = nullptr;
    ASSERT_EQ(raised([&] { iov = open_by_hand(ctx, hd, key, fib_of(key)); }), 0);
    ASSERT_NE(iov, nullptr);
    kgffpga* pga = kgffpgap(ctx);
    EXPECT_EQ(pga->kgffpgnopen, 1u);
    hd->kgffhdlkey = key;
    // The handle's remembered file is set along with its key. Closing must drop it, otherwise the
    // next use of the same key would reach an IOV already on the free list.
    hd->kgffhdliov = iov;
    ASSERT_EQ(submit(KGFF_OP_CLOSE, {w(&err), key}), 0);
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(pga->kgffpgnopen, 0u);
    EXPECT_TRUE(kgfflempty(&pga->kgffpgopen));
    EXPECT_EQ(hd->kgffhdliov, nullptr);
    EXPECT_EQ(hd->kgffhdfre[KGFF_T_IOV].kgglknxt, &iov->kgffiovlnk);
    // The IOV has been returned but its memory stays with the handle, so the layer's check word
    // can still be read.
    EXPECT_EQ(iov->kgffiovos->skgfriovpart.skgfriovchk, 0u);  // closed in the layer
    // The value starts as a non-null marker, so the null expected below must have come from the
    // lookup.
    void* value = reinterpret_cast<void*>(1);
    const int found = kgklookup(ctx, hd->kgffhdoth, key, static_cast<uint32_t>(hd->kgffhdosl), &value, KGK_LOOKUP_READ);
    if (same) {
      // Only the handle's value went: the file stays registered.
      EXPECT_EQ(found, 1);
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(submit(KGFF_OP_GETMODE, {key}), 0);
    } else {
      // In its own table the key served this handle alone, so the entry is removed and not just
      // emptied.
      EXPECT_EQ(found, 0);
    }
    // Closing again finds nothing to close.
    EXPECT_EQ(submit(KGFF_OP_CLOSE, {w(&err), key}), 0);
    EXPECT_EQ(err.slercoer, 0);
    // The next round connects again and overwrites hd and cx, so this round's pair has to be taken
    // down first.
    ASSERT_EQ(raised([&] {
                kgffdcn(ctx, hd);
                kgffdes(ctx, cx);
              }),
              0);
  }
}

TEST_F(FileFramework, DisconnectClosesOnlyTheHandlesOwnOpenFiles) {
  connect();
  const uint32_t k1 = register_file(make_file("one.dbf", 1), kBlock, kType);
  const uint32_t k2 = register_file(make_file("two.dbf", 1), kBlock, kType);
  kgffhd* other = nullptr;
  kgkcx* other_table = nullptr;
  kgffiov* mine = nullptr;
  kgffiov* theirs = nullptr;
  ASSERT_EQ(raised([&] {
              // The second handle needs its own table, so that the two handles' files are stored
              // apart. The process's list of open files still holds both.
              kgkcre(ctx, &other_table, 5, 2, 0, nullptr, nullptr);
              other = kgffcon(ctx, cx, other_table);
              mine = open_by_hand(ctx, hd, k1, fib_of(k1));
              theirs = open_by_hand(ctx, other, k2, fib_of(k2));
            }),
            0);
  ASSERT_TRUE(mine != nullptr && theirs != nullptr);
  kgffpga* pga = kgffpgap(ctx);
  EXPECT_EQ(pga->kgffpgnopen, 2u);
  ASSERT_EQ(raised([&] { kgffdcn(ctx, hd); }), 0);
  EXPECT_EQ(pga->kgffpgnopen, 1u);
  // The list is circular, so with one file left the head points to it and it points back to the
  // head. Both links are checked to show that the other handle's file was unlinked cleanly.
  EXPECT_EQ(pga->kgffpgopen.kgglknxt, &theirs->kgffiovlnk);
  EXPECT_EQ(theirs->kgffiovlnk.kgglknxt, &pga->kgffpgopen);
  ASSERT_EQ(raised([&] { kgffdcn(ctx, other); }), 0);
  EXPECT_EQ(pga->kgffpgnopen, 0u);
  EXPECT_TRUE(kgfflempty(&pga->kgffpgopen));
}

TEST_F(FileFramework, ForceReadWriteRaisesTheProcessGeneration) {
  connect();
  kgffpga* pga = kgffpgap(ctx);
  const uintptr_t gen = pga->kgffpggen;
  // Any non-zero value is stored as 1: here 5 goes in and kgffpgfrw reads 1.
  ASSERT_EQ(submit(KGFF_OP_FORCERW, {5}), 0);
  EXPECT_EQ(pga->kgffpgfrw, 1u);
  EXPECT_EQ(pga->kgffpggen, gen + 1);
  ASSERT_EQ(submit(KGFF_OP_FORCERW, {0}), 0);
  EXPECT_EQ(pga->kgffpgfrw, 0u);
  // Switching off raises the generation as well, so files opened under the old setting can be told
  // apart in both directions.
  EXPECT_EQ(pga->kgffpggen, gen + 2);
  ASSERT_EQ(submit(KGFF_OP_KEEPORDER, {3}), 0);
  EXPECT_EQ(pga->kgffpgkeep, 1u);
}

// --- questions and small operations ------------------------------------------

TEST_F(FileFramework, SizesNamesAndBlockSizes) {
  connect();
  const std::string path = make_file("q.dbf", 6);
  const uint32_t key = register_file(path, kBlock, kType);
  ASSERT_EQ(submit(KGFF_OP_BLKSIZE, {w(&err), 1, 0, 0x7f000001}), 0);  // raw: the key is not looked at
  EXPECT_EQ(res.kgffresw[0], 512u);
  ASSERT_EQ(submit(KGFF_OP_BLKSIZE, {w(&err), 0, 0, key}), 0);
  EXPECT_EQ(res.kgffresw[0], 512u);
  EXPECT_EQ(submit(KGFF_OP_BLKSIZE, {w(&err), 0, 0, 0x7f000001}), KGFF_E_NO_FIB);
  ASSERT_EQ(submit(KGFF_OP_NAME, {w(&err), key}), 0);
  // The name comes back as an address and a length, so the string is built from both and does not
  // count on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res.kgffresw[0]), res.kgffresw[1]), path);
  ASSERT_EQ(submit(KGFF_OP_SIZE, {w(&err), key}), 0);
  EXPECT_EQ(res.kgffresw[0], 6u);
  ASSERT_EQ(submit(KGFF_OP_RESIZE, {w(&err), key, 8}), 0);
  EXPECT_EQ(err.slercoer, 0);
  // Sizes are in data blocks: 8 of them and the header block make 9 on disk.
  EXPECT_EQ(length(path), 9 * kBlock);
  // Grown behind the framework's back, then read again.
  slerc e{};
  // The resize works on a copy of the layer's file record. The registered record therefore still
  // says 8 blocks while the file on disk has 12.
  skgfrfib copy = *fib_of(key)->kgfffibid;
  skgfrsz(&e, kgffpgap(ctx)->kgffpgrc, &copy, 12);
  ASSERT_EQ(submit(KGFF_OP_SIZE, {w(&err), key}), 0);
  // The size is answered from the registered record without a look at the disk, so it is old until
  // a refresh.
  EXPECT_EQ(res.kgffresw[0], 8u);
  ASSERT_EQ(submit(KGFF_OP_REFRESH, {w(&err), key}), 0);
  ASSERT_EQ(submit(KGFF_OP_SIZE, {w(&err), key}), 0);
  EXPECT_EQ(res.kgffresw[0], 12u);
  ASSERT_EQ(submit(KGFF_OP_INJECT, {w(&err), key, 0x10003}), 0);
  // The value 0x10003 has 3 in its low 16 bits, the part compared here.
  EXPECT_EQ(fib_of(key)->kgfffibid->skgfrfibinj & 0xffffu, 3u);
  ASSERT_EQ(submit(KGFF_OP_UNIT, {w(&err)}), 0);
  EXPECT_EQ(res.kgffresw[0], 2048u);
  // Synchronising a file this handle has not open does nothing.
  ASSERT_EQ(submit(KGFF_OP_SYNC, {w(&err), key}), 0);
  EXPECT_EQ(err.slercoer, 0);
}

TEST_F(FileFramework, DeleteByNameSaysWhetherTheFileWasThere) {
  connect();
  const std::string path = make_file("d.dbf", 1);
  ASSERT_EQ(submit(KGFF_OP_DELETE, {w(&err), w(path.c_str()), path.size(), kType}), 0);
  EXPECT_EQ(res.kgffresw[0], 0u);
  EXPECT_EQ(length(path), -1);
  // Deleting a file that is already gone is an ordinary answer, 1 in the result word, and not a
  // raised error.
  ASSERT_EQ(submit(KGFF_OP_DELETE, {w(&err), w(path.c_str()), path.size(), kType}), 0);
  EXPECT_EQ(res.kgffresw[0], 1u);
}

TEST_F(FileFramework, UnsupportedAndUnavailableOperations) {
  connect();
  const uint32_t key = register_file(make_file("u.dbf", 1), kBlock, kType);
  for (uint32_t op = 30; op <= 33; op++) {
    // The error is cleared for each code, so one that forgot to set it would not pass on the value
    // left by the one before.
    err.slercoer = 0;
    ASSERT_EQ(submit(op, {w(&err), key}), 0) << op;
    EXPECT_EQ(err.slercoer, KGFF_ERR_UNSUPPORTED) << op;
    EXPECT_EQ(submit(op, {w(&err), 0x03000077}), KGFF_E_NO_FIB) << op;
  }
  EXPECT_EQ(submit(KGFF_OP_NOTAVAIL, {0, key}), KGFF_E_NOTAVAIL);
  // The raised error carries the key as its second item, so the message can name the file
  // concerned.
  EXPECT_EQ(item2, key);
  // The key is looked up first: an unknown one gives the missing FIB error even though the
  // operation is unavailable in either case.
  EXPECT_EQ(submit(KGFF_OP_NOTAVAIL, {0, 0x03000077}), KGFF_E_NO_FIB);
  struct {
    uint32_t op;
    // These codes do nothing but answer 0 in one result word. The flag tells whether the code
    // still insists on a registered key, the number which word holds the answer.
    bool needs_fib;
    int word;
  } noops[] = {{35, true, 1}, {37, false, 0}, {39, true, 0}, {41, false, 0}};
  for (const auto& n : noops) {
    prm = {};
    ASSERT_EQ(submit(n.op, {w(&err), key}), 0) << n.op;
    EXPECT_EQ(res.kgffresw[n.word], 0u) << n.op;
    EXPECT_EQ(submit(n.op, {w(&err), 0x03000077}), n.needs_fib ? KGFF_E_NO_FIB : 0) << n.op;
  }
  ASSERT_EQ(submit(KGFF_OP_CHANGED, {w(&err), key}), 0);
  EXPECT_EQ(res.kgffresw[0], 1u);  // registered at generation 1, nothing acknowledged
  // The same key may stand twice in the list; the check goes through the entries one by one and
  // does not ask for distinct ones.
  const uint32_t keys[] = {key, key};
  EXPECT_EQ(submit(KGFF_OP_CHECKKEYS, {w(&err), w(keys), 2}), 0);
  const uint32_t bad[] = {key, 0x03000077};
  EXPECT_EQ(submit(KGFF_OP_CHECKKEYS, {w(&err), w(bad), 2}), KGFF_E_NO_FIB);
  // The good key comes first in the list, so the item shows that the error names the failing entry
  // and not the start of the list.
  EXPECT_EQ(item2, 0x03000077u);
  // Asynchronous capability: the layer's answer, or the open file's.
  ASSERT_EQ(submit(KGFF_OP_ASYNCCAP, {2, key}), 0);
  EXPECT_EQ(res.kgffresw[0], 0u);
}

TEST_F(FileFramework, MirrorScanStepsNeedAnAttachedScan) {
  connect();
  const uint32_t key = register_file(make_file("m.dbf", 4), kBlock, kType);
  const uintptr_t extent[3] = {0, 1, kBlock};
  // Nothing is open for this handle, so no scan hangs on an open file.
  EXPECT_EQ(submit(KGFF_OP_SCANNEXT, {w(&err), key, w(extent)}), KGFF_E_SCAN_NONE);
  EXPECT_EQ(item2, key);
  EXPECT_EQ(submit(KGFF_OP_SCANNAME, {w(&err), key}), KGFF_E_SCAN_NONAME);
}

// --- shared contexts ---------------------------------------------------------

class SharedContexts : public FileFramework {
 protected:
  // The base set-up comes first because it provides the context, the shared area and the vector
  // changed here. Types are indexes into the table, so entry 0 stays empty and is of no container
  // kind.
  void SetUp() override {
    FileFramework::SetUp();
    // A type table: 1 a container (the parent), 2 the framework's contexts.
    types[1] = {nullptr, nullptr, "parent", KGSSD_CONTAINER, sizeof(kgssp)};
    types[2] = {&kgffiop, nullptr, "KGFF context", 0, sizeof(kgffcx)};
    vec.kgsfvslt[KGSF_SOTYPES].kgsfvptr = types;
    // The framework takes the type number of its contexts from here; it must match the index of
    // their entry in the table.
    shared->kgffi = 2;
    kgssad(ctx, 1, &parent.kgsspobj, nullptr);
    // The parent is built by hand, so its flag is set here too, as the contexts made by kgffcre
    // carry it.
    parent.kgsspobj.kgssoflg |= KGSSO_INIT;
  }
  // The table and the parent are members of the fixture because the vector and the linked contexts
  // keep pointers to them during the test.
  kgssd types[3] = {};
  kgssp parent{};
};

TEST_F(SharedContexts, ComeFromThePoolUnderTheParentAndGoBack) {
  ASSERT_EQ(raised([&] {
              kgkcre(ctx, &table, 17, 4, 0, nullptr, nullptr);
              kgkcre(ctx, &own, 17, 4, 0, nullptr, nullptr);
            }),
            0);
  kgsso* so = nullptr;
  ASSERT_EQ(raised([&] { kgffcre(ctx, &cx, table, KGFF_CX_SHARED, &parent.kgsspobj, &so); }), 0);
  // The state object is embedded in the context and not allocated apart, so its address is also
  // the way back to the context.
  EXPECT_EQ(so, &cx->kgffcxso);
  EXPECT_EQ(cx->kgffcxso.kgssoown, &parent.kgsspobj);
  EXPECT_EQ(cx->kgffcxso.kgssotyp, 2);
  EXPECT_NE(cx->kgffcxso.kgssoflg & KGSSO_INIT, 0);
  // The creating process is recorded as the owner, which later decides who may change the file
  // table.
  EXPECT_EQ(cx->kgffcxown, process_record);
  EXPECT_EQ(parent.kgsspchl.kgglknxt, &cx->kgffcxso.kgssolnk);
  kgffsga* sga = static_cast<kgffsga*>(shared->kgffsg);
  // The recovery words mark a change in progress. They have to be empty once the call is done, or
  // the next latch clean-up would act on a context that is in use.
  EXPECT_EQ(sga->kgffsgrcv, 0);
  EXPECT_EQ(sga->kgffsgitem, nullptr);
  // The dump line names the slot.
  seen.out.clear();
  kgffidmp(ctx, cx, 0);
  EXPECT_NE(seen.out.find("KGFF INSTANCE: slot in FIB table=1\n"), std::string::npos) << seen.out;

  // The address is kept to recognise the item later. Its memory belongs to the shared pool and can
  // be read after the context is destroyed.
  kgffcx* first = cx;
  ASSERT_EQ(raised([&] { kgffdes(ctx, cx); }), 0);
  EXPECT_TRUE(kgfflempty(&parent.kgsspchl));
  EXPECT_EQ(first->kgffcxchk, 0u);
  // The item is back in the pool: the next shared context takes it.
  kgffcx* next = nullptr;
  // Without a parent the context is made but linked to no owner.
  ASSERT_EQ(raised([&] { kgffcre(ctx, &next, table, KGFF_CX_SHARED, nullptr, nullptr); }), 0);
  EXPECT_EQ(next, first);
  EXPECT_EQ(next->kgffcxso.kgssoown, nullptr);
  ASSERT_EQ(raised([&] { kgffdes(ctx, next); }), 0);
}

TEST_F(SharedContexts, AFailedLinkGivesTheItemBack) {
  ASSERT_EQ(raised([&] { kgkcre(ctx, &table, 17, 4, 0, nullptr, nullptr); }), 0);
  kgssp not_container{};
  // Type 0 lacks the container flag, so this object cannot have children and the link fails after
  // the item was taken from the pool.
  kgssad(ctx, 0, &not_container.kgsspobj, nullptr);
  kgffsga* sga = static_cast<kgffsga*>(shared->kgffsg);
  EXPECT_EQ(raised([&] { kgffcre(ctx, &cx, table, KGFF_CX_SHARED, &not_container.kgsspobj, nullptr); }),
            KGSS_E_OWNER);
  EXPECT_EQ(sga->kgffsgrcv, 0);
  void* returned = sga->kgffsgpool->kghxffre;
  ASSERT_NE(returned, nullptr);
  // The check word is cleared in the returned item, so a pointer kept to it would be refused like
  // a destroyed context.
  EXPECT_EQ(static_cast<kgffcx*>(returned)->kgffcxchk, 0u);
  ASSERT_EQ(raised([&] { kgffcre(ctx, &cx, table, KGFF_CX_SHARED, &parent.kgsspobj, nullptr); }), 0);
  EXPECT_EQ(static_cast<void*>(cx), returned);
  ASSERT_EQ(raised([&] { kgffdes(ctx, cx); }), 0);
}

TEST_F(SharedContexts, OnlyTheOwnerChangesTheFileTable) {
  ASSERT_EQ(raised([&] {
              kgkcre(ctx, &table, 17, 4, 0, nullptr, nullptr);
              kgkcre(ctx, &own, 17, 4, 0, nullptr, nullptr);
              kgffcre(ctx, &cx, table, KGFF_CX_SHARED, nullptr, nullptr);
              hd = kgffcon(ctx, cx, own);
            }),
            0);
  const std::string path = make_file("s.dbf", 1);
  const uint32_t key = register_file(path, kBlock, kType);
  // Another process.
  alignas(16) char other[256] = {};
  // Ownership is decided by the process record the context points to. Changing that pointer makes
  // the same thread look like another process.
  ctx->kgsupg[0] = other;
  struct {
    uint32_t op;
    int32_t error;
  } cases[] = {{KGFF_OP_IDENTIFY, KGFF_E_OWN_REGISTER},
               {KGFF_OP_RELEASE, KGFF_E_OWN_RELEASE},
               {KGFF_OP_SETMODE, KGFF_E_OWN_SETMODE},
               {KGFF_OP_RESIZE, KGFF_E_OWN_RESIZE}};
  // The parameters are too few for some of these codes; for an identify the second word would be
  // the name's address and holds the key here. The refusal must therefore come before they are
  // used.
  for (const auto& c : cases) EXPECT_EQ(submit(c.op, {w(&err), key}), c.error) << c.op;
  // Reading is open to other processes, as it leaves the shared table as it is.
  EXPECT_EQ(submit(KGFF_OP_GETMODE, {key}), 0);
  EXPECT_EQ(submit(KGFF_OP_SIZE, {w(&err), key}), 0);
  // The owner is put back before the clean-up, and the next call shows that the refusals left the
  // file usable.
  ctx->kgsupg[0] = process_record;
  EXPECT_EQ(submit(KGFF_OP_SETMODE, {key, 2}), 0);
  ASSERT_EQ(raised([&] {
              kgffdcn(ctx, hd);
              kgffdes(ctx, cx);
            }),
            0);
}

TEST_F(SharedContexts, LatchCleanUpFinishesAnInterruptedRelease) {
  ASSERT_EQ(raised([&] {
              kgkcre(ctx, &table, 17, 4, 0, nullptr, nullptr);
              kgffcre(ctx, &cx, table, KGFF_CX_SHARED, &parent.kgsspobj, nullptr);
            }),
            0);
  // A process died after marking the release of cx.
  kgffsga* sga = static_cast<kgffsga*>(shared->kgffsg);
  // The release is stopped by hand at the point where the context's heap is gone but the context
  // is still linked to its parent and not yet in the pool.
  kghfrh(ctx, &cx->kgffcxhp);
  sga->kgffsgrcv = 1;
  sga->kgffsgitem = cx;
  // The clean-up finds the marked item, unlinks it from the parent, returns it to the pool and
  // clears the marks, so no later call repeats the work.
  kgfflcu(ctx, nullptr);
  EXPECT_EQ(sga->kgffsgrcv, 0);
  EXPECT_EQ(sga->kgffsgitem, nullptr);
  EXPECT_TRUE(kgfflempty(&parent.kgsspchl));
  EXPECT_EQ(sga->kgffsgpool->kghxffre, static_cast<void*>(cx));
  // Running it again changes nothing.
  sga->kgffsgrcv = 1;
  // The marks are set again for an item already in the pool, as if the process had died between
  // returning it and clearing them.
  sga->kgffsgitem = cx;
  kgfflcu(ctx, nullptr);
  EXPECT_EQ(sga->kgffsgpool->kghxffre, static_cast<void*>(cx));
  // The first word of a free item points to the next one. An item added twice would point to
  // itself and the pool would hand it out without end.
  EXPECT_NE(*static_cast<void**>(sga->kgffsgpool->kghxffre), static_cast<void*>(cx));
}

// --- kgffquery ---------------------------------------------------------------

TEST_F(FileFramework, QueryAnswersForTransfersAndDevices) {
  connect();
  const uint32_t key = register_file(make_file("qq.dbf", 1), kBlock, kType);
  uintptr_t element[3] = {0, 0, 0};
  prm = {};
  // For transfers the second word is the key and the fourth the address of the element to be
  // moved.
  prm.kgffprmw[1] = key;
  prm.kgffprmw[3] = w(element);
  for (uint32_t op = 14; op <= 17; op++) {
    // A 1 means that the operation can be submitted in this mode. Synchronous and queued transfers
    // are answered with 1 without regard to asynchronous support.
    EXPECT_EQ(kgffquery(ctx, hd, op, &prm, KGFF_MODE_SYNC), 1u);
    EXPECT_EQ(kgffquery(ctx, hd, op, &prm, KGFF_MODE_QUEUED), 1u);
  }
  // With this flag set the process may not do asynchronous file I/O, so the same read is now
  // answered with 0.
  kgffpgap(ctx)->kgffpgnoa = 1;
  EXPECT_EQ(kgffquery(ctx, hd, KGFF_OP_READ, &prm, KGFF_MODE_ASYNC), 0u);
  for (uint32_t op = 102; op <= 109; op++) {
    EXPECT_EQ(raised([&] { kgffquery(ctx, hd, op, &prm, KGFF_MODE_SYNC); }), KGFF_E_QUERY_DEV) << op;
  }
  // Codes without a question of their own get 1, even 500, which is in no table: the query does
  // not check the code, kgffsubmit does.
  for (uint32_t op : {1u, 13u, 43u, 110u, 113u, 500u}) EXPECT_EQ(kgffquery(ctx, hd, op, &prm, 3), 1u) << op;
  // Device allocation.
  prm = {};
  EXPECT_EQ(kgffquery(ctx, hd, KGFF_OP_DEVALLOC, &prm, KGFF_MODE_ASYNC), 1u);  // not asked asynchronously
  prm.kgffprmw[4] = KGFF_DEV_ASYNC;
  // The request now asks for an asynchronous device, but the process has that switched off, so the
  // answer is 0 before the device type matters.
  kgffpgap(ctx)->kgffpgnod = 1;
  EXPECT_EQ(kgffquery(ctx, hd, KGFF_OP_DEVALLOC, &prm, KGFF_MODE_ASYNC), 0u);
  kgffpgap(ctx)->kgffpgnod = 0;
  // With the switch off again the device type itself is asked, so the 0 below has another cause
  // than the one before.
  prm.kgffprmw[2] = w(SKGFQ_TYPE_SBT);
  EXPECT_EQ(kgffquery(ctx, hd, KGFF_OP_DEVALLOC, &prm, KGFF_MODE_ASYNC), 0u);  // the device cannot
  // An unknown device type is the layer's error, raised.
  prm.kgffprmw[2] = w("NO_SUCH_TYPE");
  // The error number belongs to the layer, so the test asks just for some error. The call below
  // then resets it before the next query.
  EXPECT_NE(protect(ctx, [&] { kgffquery(ctx, hd, KGFF_OP_DEVALLOC, &prm, KGFF_MODE_ASYNC); }), 0);
  kgeres(ctx);
  EXPECT_FALSE(kgfflempty(&hd->kgffhdfre[KGFF_T_DEV]));  // the temporary DEV went back first
  // Roles in the mask are refused before anything else.
  kgffpgap(ctx)->kgffpgrmsk = 1;
  kgffsusr(ctx, 0);
  prm.kgffprmw[4] = 0;
  EXPECT_EQ(kgffquery(ctx, hd, KGFF_OP_DEVALLOC, &prm, KGFF_MODE_SYNC), 0u);
}

}  // namespace
