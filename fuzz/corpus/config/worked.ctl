; daemon settings
scan.interval        2000
scan.directories     add D:\MUSIC ; second drive
scan.directories kill
scan.directories replacefile list.lst
Output.Lowerize      no
	scan.interval 1000
key;comment
a b
