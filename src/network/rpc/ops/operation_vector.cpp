// The public vector: every public operation of the layer by its slot
// number; every slot holds its operation.
#include "network/rpc/binding/binding.h"
#include "network/rpc/brk/break_channel.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/registry/registry.h"

namespace {

// Operations have different signatures, so each address is converted to the common ncrovfn type. A
// caller must cast it back to the exact original type before calling; calling through ncrovfn
// itself is undefined.
template <typename F>
ncrovfn slot(F *f) {
  return reinterpret_cast<ncrovfn>(f);
}

}  // namespace

extern "C" {

// Entries are matched to ncrovidx by position alone: ncrodcc is the seventh entry and DCC_NCROVIDX
// is 6. Since slot() erases the signatures, the compiler cannot notice two swapped entries, and an
// omitted one shifts those after it and leaves the last slot null. Change the enum and this list
// together.
const ncrovfn ncrov[SIZE_NCROVIDX] = {
    slot(ncroini),  slot(ncrotrm),  slot(ncrocsc),  slot(ncrodsc),  slot(ncrospi),
    slot(ncrorpi),  slot(ncrodcc),  slot(ncrosin),  slot(ncrorin),  slot(ncrosou),
    slot(ncrorou),  slot(ncrosac),  slot(ncrorac),  slot(ncrowht),  slot(ncrofls),
    slot(ncrorls),  slot(ncroint),  slot(ncroxfr),  slot(ncrosbr),  slot(ncrorbr),
    slot(ncrores),  slot(ncropkl),  slot(ncropkf),  slot(ncromlc),  slot(ncrrri),
    slot(ncrrrp),   slot(ncrrrui),  slot(ncrrrup),  slot(ncrrlni),  slot(ncrrlpl),
    slot(ncrrlbo),  slot(ncrrlih),  slot(ncrrlal),  slot(ncrrei),   slot(ncrrxi),
    slot(ncrrxa),   slot(ncrrqi),   slot(ncrrqa),   slot(ncrrqai),  slot(ncrfub1),
    slot(ncrfub2),  slot(ncrfsb2),  slot(ncrfub4),  slot(ncrfsb4),  slot(ncrfubo),
    slot(ncrfsbo),  slot(ncrfuwrd), slot(ncrfswrd), slot(ncrfstr),  slot(ncrflstr),
    slot(ncrfdstr), slot(ncrffstr), slot(ncrfnstr), slot(ncrfopaq), slot(ncrfvarr),
    slot(ncrffarr), slot(ncrfbarr), slot(ncrfref),  slot(ncrfptr),  slot(ncrfunio),
    slot(ncrfflt),  slot(ncrfdbl),  slot(ncrfintn), slot(ncrftext), slot(ncrfub8),
    slot(ncrfsb8),
};

}  // extern "C"
