; The demo site's gateway configuration: one DAD over the simulated database.
[GQGATEWAY]
defaultDAD = demo
adminPath = /admin_/
; The administration pages log the user on to the database: demo/run gives
; the account "admin" a password of its run and prints it.
administrators = admin
[DAD_demo]
username = demo
password = demo
default_page = home
reuse = Yes
connmax = 4
