// Arguments of one subcommand: positional words and --options, checked against the options
// the subcommand knows. Words are kept as given (UTF-8 or GBK); argumentToGbk converts the
// ones that go on the wire. Single-threaded.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class Arguments {
 public:
  // Splits args into positional words and options. Options in withValue take the next word;
  // flags take none; "--" ends the options. False on an unknown option, a missing value or a
  // positional count outside [minPositional, maxPositional].
  bool parse(const std::vector<const char*>& args, std::initializer_list<const char*> withValue,
             std::initializer_list<const char*> flags, size_t minPositional, size_t maxPositional);

  const std::string& operator[](size_t i) const { return positional_[i]; }
  size_t count() const { return positional_.size(); }
  bool has(const char* option) const { return options_.count(option) > 0; }
  // The option's value, or fallback when it was not given.
  const char* value(const char* option, const char* fallback = nullptr) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
};

// A whole decimal (or 0x) number within [low, high].
bool parseNumber(const char* text, long long low, long long high, long long* out);

// An argument for the wire into a fixed field of capacity bytes (NUL included): converted to
// GBK, refused (false, message on stderr) when it does not fit or cannot be converted.
bool wireText(const std::string& argument, char* field, size_t capacity, const char* what);
