// The simulated database behind the front ends' unit tests, which run the
// gateway core in their own process over cursorsim: user scott (password
// tiger), user WEB_alice (password secret), and the procedures those tests
// fetch. The programs (cgigate, brokergate) meet the stand-in server.
#ifndef MORVEX_TESTBED_BROKER_SITE_H
#define MORVEX_TESTBED_BROKER_SITE_H

namespace site {

// Attaches the database as the one of logons without a connect string.
void attach();

}  // namespace site

#endif  // MORVEX_TESTBED_BROKER_SITE_H
