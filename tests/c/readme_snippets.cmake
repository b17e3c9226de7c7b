# Writes the C blocks of the README (```c ... ```), one after the other, into
# OUTPUT, for a program that calls their functions: what the README shows a
# C programmer compiles and gives what it says.
#   cmake -DREADME=README.md -DOUTPUT=readme_snippets.c -P readme_snippets.cmake
file(READ ${README} readme)
set(snippets "/* The C blocks of ${README}. */\n")
set(fence "```c\n")
string(FIND "${readme}" "${fence}" at)
while(NOT at EQUAL -1)
  string(LENGTH "${fence}" fence_length)
  math(EXPR at "${at} + ${fence_length}")
  string(SUBSTRING "${readme}" ${at} -1 readme)
  string(FIND "${readme}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${README}: a C block without its closing fence")
  endif()
  string(SUBSTRING "${readme}" 0 ${end} block)
  string(APPEND snippets "${block}\n")
  string(SUBSTRING "${readme}" ${end} -1 readme)
  string(FIND "${readme}" "${fence}" at)
endwhile()
file(WRITE ${OUTPUT} "${snippets}")
