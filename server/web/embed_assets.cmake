# Writes OUT: the files FILES (paths relative to ROOT, separated by "|") as
# the table of server/web/web_assets.h.
# Run as: cmake -DROOT=... -DFILES=a|b -DOUT=... -P embed_assets.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated from server/web/res by embed_assets.cmake.\n#include \"server/web/web_assets.h\"\n\nnamespace qv::web_assets {\nnamespace {\n")
set(table "")
set(index 0)
foreach(file ${FILES})
  file(READ ${ROOT}/${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "const char kAsset${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${file}\", std::string_view(kAsset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "const Asset kAssets[] = {\n${table}};\n}  // namespace\n\nstd::span<const Asset> Assets() { return kAssets; }\n\n}  // namespace qv::web_assets\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
