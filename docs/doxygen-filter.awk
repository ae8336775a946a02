# Doxygen input filter: the headers are commented with plain // lines, written to be read in
# the header itself; this turns them into Doxygen documentation on the fly, so the headers
# stay as they are and remain the one reference.
#
#  - The comment block that opens a file becomes the file's page, verbatim (it is laid out
#    as a table of contents, with aligned columns).
#  - A block of // lines directly above a declaration becomes that declaration's
#    documentation; a block followed by a blank line or a preprocessor line stays a comment.
#  - "code;  // text" after a member becomes that member's documentation (a block above
#    such a line is a heading and stays a comment).
#  - A block above several declarations in a row (add and sub, rotate90 ... rotate270)
#    documents each of them: the later ones get the same text as a trailing comment.
#  - Banner lines ("//----", "// ----", "// [SECTION] ...") stay comments, and so does every
#    comment inside a function body written in a header.
#  - In documentation text the characters that Doxygen would read as commands or markup
#    are escaped, so the text appears exactly as written in the header.
#
# Usage (as INPUT_FILTER): awk -f doxygen-filter.awk FILE

# Outside double quotes, the characters Doxygen reads as commands or markup get a backslash;
# quoted text (the library's exact output strings) is shown by Doxygen as it stands. The
# space after a ".." (as in "rows 0 .. n") becomes a non-breaking one, or Doxygen would end
# the first sentence, the brief description, there.
function escape(s,    out, i, c, quoted) {
  out = ""
  quoted = 0
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "\"") quoted = !quoted
    else if (!quoted && index("\\@%#<>&$", c) > 0) out = out "\\"
    else if (!quoted && substr(s, i, 3) == ".. " && substr(s, i - 1, 1) != ".") {
      out = out "..&nbsp;"
      i += 2
      continue
    }
    out = out c
  }
  return out
}

function isBanner(line) { return line ~ /^[ \t]*\/\/ *(---|\[SECTION\])/ }

function indentOf(line) {
  match(line, /^[ \t]*/)
  return RLENGTH
}

# The line without its trailing // comment.
function code(line) {
  sub(/[ \t]*\/\/.*/, "", line)
  return line
}

function braces(line,    t) {
  t = code(line)
  return gsub(/{/, "{", t) - gsub(/}/, "}", t)
}

# Prints the buffered comment lines, as documentation when doc is 1; then groupDoc holds
# their text for the declarations that follow.
function flush(doc,    i, line, pos) {
  groupDoc = ""
  for (i = 1; i <= n; i++) {
    line = buf[i]
    if (doc && !isBanner(line)) {
      pos = index(line, "//")
      line = substr(line, 1, pos - 1) "/// " escape(substr(line, pos + 3))
      groupDoc = groupDoc (groupDoc == "" ? "" : " ") escape(substr(buf[i], pos + 3))
    }
    print line
  }
  n = 0
}

BEGIN { n = 0; opening = 1; depth = 0; groupDoc = ""; ended = 1 }

# The opening block: the file's own documentation, kept verbatim. Every line stays on its
# own line number, so the reference's line numbers are the header's.
opening && /^\/\// {
  if (started) print held
  held = (started ? "" : "/** @verbatim") substr($0, 3)
  started = 1
  next
}
opening {
  if (started) print held " @endverbatim @file */"
  opening = 0
}

# Inside a function body nothing is documentation: the body ends where its braces balance.
depth > 0 {
  depth += braces($0)
  print
  next
}

/^[ \t]*\/\// {
  buf[++n] = $0
  next
}

# Blank lines, preprocessor lines, closing braces and access labels end a group.
/^[ \t]*$/ || /^[ \t]*#/ || /^[ \t]*}/ || /^[ \t]*(public|private|protected):/ {
  if (n > 0) flush(0)
  groupDoc = ""
  print
  ended = 1
  next
}

# A declaration or definition.
{
  line = $0
  if (n > 0 && !match(line, /[;}][ \t]+\/\/ /)) {
    flush(1)
    groupIndent = indentOf(line)
  } else if (match(line, /[;}][ \t]+\/\/ /)) {
    # Its own trailing comment documents it; a block above is a heading for such lines.
    if (n > 0) flush(0)
    line = substr(line, 1, RSTART + RLENGTH - 4) "///< " escape(substr(line, RSTART + RLENGTH))
    groupDoc = ""
  } else if (groupDoc != "" && ended && indentOf(line) == groupIndent && braces(line) <= 0 &&
             line !~ /\/\//) {
    # The next member of a documented group.
    line = line "  ///< " groupDoc
  }
  print line
  if (line ~ /\(/ && braces(line) > 0) depth = braces(line)  # a body follows
  ended = code(line) ~ /[;}][ \t]*$/ || depth > 0
}

END { if (n > 0) flush(0) }
