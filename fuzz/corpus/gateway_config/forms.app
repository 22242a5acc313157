[dad_a]
connect_string=x=y
reuse Yes
[DAD_]
username = u
[other]
username=v
[DAD_b
	password 	 = 	 p 
