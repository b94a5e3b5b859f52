# The README shows the host example as its code block: the file, to the character, so that what the
# reader copies is what CI compiles and runs. Run as cmake -DREADME=... -DEXAMPLE=... -P this file.
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
string(FIND "${readme}" "```cpp\n${example}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${EXAMPLE} as written: copy the file into its code block")
endif()
