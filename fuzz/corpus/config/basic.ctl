scan.interval 1000
scan.directories add C:\MP3
scan.directories addfile list.lst
@include inc.ctl
output.lowerize Yes
