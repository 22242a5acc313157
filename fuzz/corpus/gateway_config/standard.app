;
[GQGATEWAY]
defaultDAD = sales
adminPath = /admin_/
administrators = scott,admin
;timingsTable = 
[DAD_sales]
username = scott
password = tiger
default_page = home
document_table = SCOTT.DOCS
reuse   =  Yes
[DAD_web]
; a comment
name_prefix = WEB_
