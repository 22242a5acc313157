; The demo site's gateway configuration: one DAD over the simulated database.
[GQGATEWAY]
defaultDAD = demo
adminPath = /admin_/
[DAD_demo]
username = demo
password = demo
default_page = home
reuse = Yes
connmax = 4
