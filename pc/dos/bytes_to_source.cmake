# Writes the bytes of INPUT to OUTPUT as a C++ initialiser list ("0x4d,0x5a,...").
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," list "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" list "${list}")
file(WRITE ${OUTPUT}.tmp "${list}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
