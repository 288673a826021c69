/*
 * Turns the words of one subcommand into positional words and option values, reads bounded
 * numbers, and copies argument text into fixed wire fields as GBK. Arguments::parse is called
 * once, before has, value or operator[]; a later call appends to the words and values already
 * kept. parseNumber and wireText stand alone and report failure by returning false.
 */
#include "tools/hotelcli/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/hotelcli/text.h"

bool Arguments::parse(const std::vector<const char*>& args,
                      std::initializer_list<const char*> withValue,
                      std::initializer_list<const char*> flags, size_t minPositional,
                      size_t maxPositional) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    // A lone "-" counts as a positional word. After "--", every word is positional, even one that
    // matches an option.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    bool known = false;
    for (const char* option : withValue) {
      if (word != option) continue;
      // An option of withValue given as the last word has no value, so the whole parse fails. A
      // repeated option keeps its last value.
      if (i + 1 >= args.size()) return false;
      options_[word] = args[++i];
      known = true;
    }
    for (const char* flag : flags) {
      if (word != flag) continue;
      options_[word] = "";
      known = true;
    }
    // A word such as "-5" is kept as positional and the parse goes on. Any other unknown word
    // starting with "-" fails the parse.
    if (!known) positional_.push_back(word);  // e.g. a negative number
    if (!known && !(word[1] >= '0' && word[1] <= '9')) return false;
  }
  return positional_.size() >= minPositional && positional_.size() <= maxPositional;
}

const char* Arguments::value(const char* option, const char* fallback) const {
  auto found = options_.find(option);
  return found == options_.end() ? fallback : found->second.c_str();
}

bool parseNumber(const char* text, long long low, long long high, long long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // Base 0 also accepts leading blanks, octal and hex, so "010" gives 8 and "0x10" gives 16.
  // Trailing text fails the check on end.
  long long value = strtoll(text, &end, 0);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool wireText(const std::string& argument, char* field, size_t capacity, const char* what) {
  std::string gbk;
  if (argumentToGbk(argument.c_str(), &gbk) != 0) {
    fprintf(stderr, "hotelcli: %s holds a character that GBK lacks\n", what);
    return false;
  }
  // One byte is kept for the NUL. With capacity 4, at most 3 GBK bytes fit.
  if (gbk.size() >= capacity) {
    fprintf(stderr, "hotelcli: %s is too long (at most %zu bytes in GBK)\n", what, capacity - 1);
    return false;
  }
  memset(field, 0, capacity);
  memcpy(field, gbk.data(), gbk.size());
  return true;
}
