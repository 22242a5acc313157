// Message texts of the security services: message number 2100 + k of the
// security trace messages is text namsK. The same texts are in the NLT
// message source, from which the trace renders them; the program keeps
// them for the lines it formats itself.
#ifndef MORVEX_NETWORK_SECURITY_TEXTS_H
#define MORVEX_NETWORK_SECURITY_TEXTS_H

#define NAMS_BASE 2100

inline constexpr char nams000[] = "%s\n";
inline constexpr char nams006[] = "Memory allocation failed\n";
inline constexpr char nams022[] = "failed with error %d\n";
inline constexpr char nams023[] = "illegal process state: %u\n";
inline constexpr char nams029[] = "%s() returned error %d\n";
inline constexpr char nams048[] = "Connection ID: %x%x%x%x%x%x%x%x\n";
inline constexpr char nams049[] = "INVALID MAGIC NUMBER: 0x%x. Should have been: 0x%x\n";
inline constexpr char nams050[] = "Length\t%u\n\t # of services\t%u\n\t Error rec'd?\t%s\n";
inline constexpr char nams051[] = "Packet length\t%u\n\t # of services\t%u\n\t Error sent?\t%s\n";
inline constexpr char nams052[] = "Received array of type %s (%d bytes) with %u elements\n";
inline constexpr char nams053[] = "Sending array of type %s with %u elements\n";
inline constexpr char nams055[] = "Version received: %s\n";
inline constexpr char nams056[] = "Version transmitted: %s\n";
inline constexpr char nams059[] = "\tdata length\t%u\n\t\tdata type\t%s\n";
inline constexpr char nams060[] = "data length received %u does not match expected %u\n";
inline constexpr char nams061[] =
    "direction:\t%s\n\t service:\t%s\n\t data type:\t%s\n\t data length:\t%u\n";
inline constexpr char nams062[] = "error %d returned by %s service\n";
inline constexpr char nams063[] = "error %u received from %s service\n";
inline constexpr char nams064[] = "failure to allocate %d bytes: error %d\n";
inline constexpr char nams066[] = "invalid data type: %d\n";
inline constexpr char nams067[] = "no data found for %s service\n";
inline constexpr char nams069[] = "packet assembly failed";
inline constexpr char nams071[] = "requested data type: \"%s\"\n";
inline constexpr char nams072[] = "received data type: \"%s\"\n";
inline constexpr char nams073[] = "send failed with error %d";
inline constexpr char nams074[] = "sending %d bytes\n";
inline constexpr char nams077[] = "service\t%s\n\t # of fields\t%u\n\t TUMBIX error\t%d\n";
inline constexpr char nams079[] = "the server requires the \"%s\" service, which is not available here\n";
inline constexpr char nams082[] = "internal error %d\n";
inline constexpr char nams084[] = "password verification failed\n";
inline constexpr char nams085[] = "password verification succeeded\n";
inline constexpr char nams236[] = "no supervisor available on the other side - disabling\n";
inline constexpr char nams247[] = ">>>>>>> PASS: %d\n";
inline constexpr char nams248[] = "invalid connection mode: 0x%x\n";

// Words filled into the texts above.
inline constexpr char nams_inbound[] = "inbound";
inline constexpr char nams_outbound[] = "outbound";
inline constexpr char nams_true[] = "TRUE";
inline constexpr char nams_false[] = "FALSE";
// Prefix of the version text of 2155 and 2156 and of the banners.
inline constexpr char nams_banner_prefix[] = "Quorvane/Network Security: ";

#endif  // MORVEX_NETWORK_SECURITY_TEXTS_H
