// The simulated database behind the real front ends (cgigate, brokergate)
// until the client stack's cursor interface is in libmorvex: user scott
// (password tiger), user WEB_alice (password secret), and the procedures
// the front-end tests fetch.
#ifndef MORVEX_TESTBED_BROKER_SITE_H
#define MORVEX_TESTBED_BROKER_SITE_H

namespace site {

// Attaches the database as the one of logons without a connect string.
void attach();

}  // namespace site

#endif  // MORVEX_TESTBED_BROKER_SITE_H
