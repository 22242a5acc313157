// Error numbers of the routing layer. Routing functions return 0 or -1 and
// leave one of these in the routing slot (nsresnr) of the caller's result
// record; the record builders return them directly.
#ifndef MORVEX_NETWORK_ROUTING_ERRORS_H
#define MORVEX_NETWORK_ROUTING_ERRORS_H

enum {
  NRIE_BADDESC = 12196,     // descriptor has neither ADDRESS nor ADDRESS_LIST, or does not parse
  NRIE_NVFAIL = 12197,      // a name-value tree could not be built, printed or parsed; node missing
  NRIE_NOROUTE = 12198,     // no route: navigator error, or managers used up without navigators
  NRIE_BADREPLY = 12199,    // navigator reply incomplete
  NRIE_NOMEM = 12200,       // out of memory
  NRIE_SMALL = 12201,       // result does not fit the caller's buffer
  NRIE_NOFAILOVER = 12202,  // failover information missing
  NRIE_NOADDR = 12203,      // no usable address or community
  NRIE_GWAYINFO = 12204,    // gateway information missing or not usable
  NRIE_UNHANDLED = 12206,   // session error that routing does not handle
  NRIE_NONAVFILE = 12208,   // no navigation file, or nothing to route by (record kept)
  NRIE_NOGLOBAL = 12209,    // no network global context or no routing record
  NRIE_LOCALNAV = 12210,    // "localnav" without usable NAVIGATOR_ADDRESSES
  NRIE_NONAVIGATOR = 12211, // no navigator configured
  NRIE_NOCMNAME = 12212,    // CMANAGER without CMANAGER_NAME
  NRIE_NOCMADDR = 12213,    // CMANAGER without ADDRESS or ADDRESS_LIST
  NRIE_LOCALCOMM = 12214,   // LOCAL_COMMUNITIES missing (record kept) or unusable
  NRIE_PREFNAV = 12215,     // PREFERRED_NAVIGATORS unusable, or the navigator list does not fit
  NRIE_PREFCM = 12216,      // PREFERRED_CMANAGERS unusable
  NRIE_NAVFAIL = 12217,     // no navigator reachable, or the exchange failed
  NRIE_CMFAILED = 12218,    // connection manager already failed for the community
  NRIE_NOCOMMUNITY = 12219, // address without community among community addresses
  // Session errors of a failed attempt, mapped for the result slots.
  NRIE_BADADDR = 12221,     // bad address (session 12533)
  NRIE_NOADAPTER = 12222,   // no such adapter (session 12538)
  NRIE_NOSLOT = 12223,      // no free connection slot (session 12540)
  NRIE_REFUSED = 12224,     // no listener (session 12541)
  NRIE_UNREACH = 12225,     // destination unreachable (session 12543)
  NRIE_NOBUFS = 12226,      // system resources exhausted (session 12549)
  NRIE_ADAPTER = 12227,     // adapter failure (session 12550)
  NRIE_ADAPTER2 = 12228,    // adapter failure (session 12557)
  NRIE_NOTINIT = 12236,     // adapter not loaded or initialised (session 12558)
};

// Results of the parameter-file reader.
enum {
  NRUE_NOFILE = 111,  // the file was not found
  NRUE_BADFILE = 103, // the file could not be read
};

// Error classes of a connection manager's gateway information (its ERROR
// text, or the first number of its ERROR_STACK).
enum {
  NRIE_GW_FIRST = 12229,     // lowest class the connect retries on
  NRIE_GW_NETWORK = 12230,   // NETWORK or SHUTDOWN: the same manager again
  NRIE_GW_NOCONN = 12231,    // NOCONN
  NRIE_GW_OTHERS = 12232,
  NRIE_GW_ACCEPT = 12233,    // ACPTFAIL
  NRIE_GW_UNKNOWN = 12234,   // any other text; with RED a redirect
  NRIE_GW_REDIRECT = 12235,  // REDFAIL
};

#endif  // MORVEX_NETWORK_ROUTING_ERRORS_H
