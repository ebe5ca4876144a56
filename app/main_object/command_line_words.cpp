/*
 * Splits the text in one left-to-right pass, growing the current word and pushing it at an
 * unquoted blank or at the end. in_word lets a bare pair of quotes still yield an empty argument.
 * A run of backslashes is counted as a whole and then resolved against the character that follows
 * it.
 */
#include "app/main_object/command_line_words.h"

std::vector<std::string> SplitCommandLineWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t n = 0;
      while (i < text.size() && text[i] == '\\') {
        ++n;
        ++i;
      }
      in_word = true;
      if (i < text.size() && text[i] == '"') {
        // For example, three backslashes and a quote give one backslash and a literal quote, while
        // four give two backslashes and the quote toggles grouping.
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word.push_back('"');
          ++i;
        }
        // An even run leaves the quote to the next pass, where it groups.
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      in_word = true;
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        word.push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    word.push_back(c);
    in_word = true;
    ++i;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}
