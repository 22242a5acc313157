// Session error numbers: 12500 to 12699. An adapter error e of 501 to 529
// is reported as e + NSE_ADAPTER_BASE with secondary NSE_TRANSPORT.
#ifndef MORVEX_NETWORK_SESSION_GLOBAL_SESSION_ERRORS_H
#define MORVEX_NETWORK_SESSION_GLOBAL_SESSION_ERRORS_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NSE_FIRST = 12500,            // first session error; listener errors up to 12530
  NSE_LISTENER_REFUSED = 12505, // listener does not know the service (refuse data)
  NSE_ADAPTER_BASE = 12030,     // adapter error + this = session error
  NSE_LISTENER_LAST = 12530,
  NSE_NOMEM = 12531,            // 501: out of memory
  NSE_INVALID = 12532,          // 502: invalid argument or request
  NSE_BADADDR = 12533,          // 503: bad address
  NSE_UNSUPPORTED = 12534,      // 504: operation not supported
  NSE_TIMEOUT = 12535,          // 505: timed out
  NSE_WOULDBLOCK = 12536,       // 506: would block
  NSE_EOF = 12537,              // 507: connection closed by the peer
  NSE_NOADAPTER = 12538,        // 508: no such adapter
  NSE_BUFSIZE = 12539,          // 509: buffer overflow
  NSE_NOSLOT = 12540,           // 510: resource limit: no free connection slot
  NSE_REFUSED = 12541,          // 511: no listener
  NSE_INUSE = 12542,            // 512: address in use
  NSE_UNREACH = 12543,          // 513: destination host unreachable
  NSE_NOTAVAIL = 12545,         // 515: target host or object does not exist
  NSE_DENIED = 12546,           // 516: permission denied
  NSE_LOST = 12547,             // 517: lost contact
  NSE_PARTIAL = 12548,          // 518: incomplete read or write
  NSE_NOBUFS = 12549,           // 519: operating-system resource quota exceeded
  NSE_ADAPTER_520 = 12550,
  NSE_INTR = 12552,             // 522: operation interrupted
  NSE_ALREADY = 12553,
  NSE_INPROGRESS = 12554,       // 524: connect in progress
  NSE_NOTPERM = 12555,
  NSE_ADAPTER_527 = 12557,
  NSE_NOTINIT = 12558,          // 528: adapter not loaded or initialised
  NSE_ADAPTER_LAST = 12559,     // 529
  NSE_TRANSPORT = 12560,        // adapter error: the triple is in nsresnt
  NSE_UNKNOWN = 12561,          // recorded when an error of 0 was given
  NSE_BADGLOBAL = 12562,        // bad global handle
  NSE_REFUSE_SYSTEM = 12564,    // connection refused (system reason in the secondary)
  NSE_REFUSE_HOST = 12565,
  NSE_PROTOCOL = 12566,         // protocol error
  NSE_PACKET_RX = 12567,
  NSE_PACKET_TX = 12568,
  NSE_CHECKSUM = 12569,         // packet checksum failure
  NSE_READ = 12570,             // packet reader failure
  NSE_WRITE = 12571,            // packet writer failure
  NSE_BADSTATE = 12582,         // invalid operation (secondary says which)
  NSE_NOTREADY = 12583,         // reader not ready
  NSE_DATA_LOST = 12585,        // data truncation
  NSE_RESEND = 12586,           // synchronous call interrupted by RESEND
  NSE_REDIRECT = 12587,         // redirected
  NSE_ADDR_FLAGS = 12589,       // address not usable here
  NSE_EVENT_SIGNAL = 12590,
  NSE_EVENT_NOTIFY = 12591,     // event signal failure
  NSE_BADPACKET = 12592,        // bad packet
  NSE_NOREG = 12593,            // no registered connection
  NSE_NOHANDSHAKE = 12595,
  NSE_INCONSISTENT = 12596,     // internal inconsistency: registration recomputed
  NSE_ALREADY_REGISTERED = 12597,  // connection already in use
  NSE_SECURITY = 12599,         // cryptographic checksum mismatch
  NSE_CONVERT = 12600,          // string open failure
  NSE_NA_REQUIRED = 12601,
  NSE_POOL = 12602,             // pooled transport could not be re-established
  NSE_SESSION_ID = 12610,       // packet for another session
  NSE_OPERATION = 12611,        // secondaries of NSE_BADSTATE and NSE_INVALID:
  NSE_BUSY = 12612,             //   connection is busy
  NSE_APPBUF = 12613,
  NSE_OOB = 12614,              //   urgent data error
  NSE_ARMED = 12615,
  NSE_HANDLER = 12616,          //   signal handler failure
  NSE_KIND = 12617,             //   bad what type
  NSE_VERSION = 12618,          //   incompatible versions
  NSE_OPTIONS = 12619,          //   incompatible services requested
  NSE_CHARACTERISTICS = 12620,  //   incompatible characteristics
  NSE_EVENT_WAIT = 12622,
  NSE_WHAT = 12623,
  NSE_REGISTERED = 12624,       //   already registered
  NSE_NOREDIRECT_DATA = 12625,
  NSE_CHANGED = 12626,
  NSE_RECVATTN = 12628,
  NSE_NA_UNSUPPORTED = 12630,   // native services: operation not supported
  NSE_NA_NOKEY = 12642,
  NSE_NA_OLDPEER = 12658,
  NSE_NA_NONAME = 12661,
  NSE_NA_NOANSWER = 12670,
  NSE_NA_NOPROXY = 12673,
  NSE_NA_NOSERVICE = 12675,
  NSE_NA_UNKNOWN_SERVICE = 12677,
  NSE_NA_NOCONTEXT = 12685,
  NSE_NA_BADOP = 12686,
  NSE_NA_ROLES = 12692,
  NSE_NA_NAME = 12693,
  NSE_NA_SHARED = 12694,
  NSE_NA_FAILED = 12699,        // native services: the security error is secondary
  NSE_LAST = 12699,
};

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SESSION_GLOBAL_SESSION_ERRORS_H
