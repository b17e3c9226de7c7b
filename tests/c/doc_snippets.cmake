# Writes the C blocks of a page of the manual (```c ... ```), one after the
# other, into OUTPUT, for a program that calls their functions: what the page
# shows a C programmer compiles and gives what it says.
#   cmake -DPAGE=docs/library.md -DOUTPUT=doc_snippets.c -P doc_snippets.cmake
file(READ ${PAGE} page)
set(snippets "/* The C blocks of ${PAGE}. */\n")
set(fence "```c\n")
string(FIND "${page}" "${fence}" at)
while(NOT at EQUAL -1)
  string(LENGTH "${fence}" fence_length)
  math(EXPR at "${at} + ${fence_length}")
  string(SUBSTRING "${page}" ${at} -1 page)
  string(FIND "${page}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${PAGE}: a C block without its closing fence")
  endif()
  string(SUBSTRING "${page}" 0 ${end} block)
  string(APPEND snippets "${block}\n")
  string(SUBSTRING "${page}" ${end} -1 page)
  string(FIND "${page}" "${fence}" at)
endwhile()
file(WRITE ${OUTPUT} "${snippets}")
