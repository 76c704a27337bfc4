// Reads the report's CSV and JSON back, as a script would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tw {

using Record = std::map<std::string, std::string>;  // column -> value as text

// RFC 4180: fields split at commas, quoted fields with "" for a quote,
// records ended by CR LF.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // A doubled quote must be tested before a closing one: "a""b" in quotes reads as a"b, and
      // the extra ++i keeps the second quote from ending the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // Opening a quote adds nothing to the field, and closing one does not end it; the field is
      // stored only at the next comma or CR LF.
      quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "a bare LF outside quotes";
      field += c;
    }
  }
  // Each CR LF empties both row and field, so anything left here is text after the last one; it is
  // reported and not returned.
  EXPECT_TRUE(field.empty() && row.empty()) << "the last record has no CR LF";
  return rows;
}

inline std::vector<Record> CsvRecords(const std::string& text) {
  auto rows = ParseCsv(text);
  std::vector<Record> records;
  // Row 0 holds the column names. With no rows at all the loop never runs, so rows[0] is not
  // touched.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size());
    Record rec;
    for (std::size_t i = 0; i < rows[0].size() && i < rows[r].size(); ++i) {
      // An empty cell gets no key, as a JSON null gets none, so a test can ask count("user") == 0
      // of either format.
      if (!rows[r][i].empty()) rec[rows[0][i]] = rows[r][i];
    }
    records.push_back(rec);
  }
  return records;
}

// A JSON array of flat objects; values kept as text (strings unescaped,
// null left out), so both formats compare alike.
class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  std::vector<Record> Array() {
    std::vector<Record> out;
    Expect('[');
    // Peek has already skipped the blanks, so i_ stands on the bracket itself.
    if (Peek() == ']') return ++i_, out;
    do out.push_back(Object());
    while (Accept(','));
    Expect(']');
    Space();
    EXPECT_EQ(i_, s_.size()) << "text after the array";
    return out;
  }

 private:
  Record Object() {
    Record r;
    Expect('{');
    do {
      std::string key = String();
      Expect(':');
      Space();
      if (s_[i_] == '"') {
        r[key] = String();
      } else {
        std::size_t start = i_;
        while (i_ < s_.size() && std::string(",}] \n").find(s_[i_]) == std::string::npos) ++i_;
        std::string word = s_.substr(start, i_ - start);
        if (word == "true" || word == "false") {
          // The CSV side of the tests expects yes and no, so JSON booleans are turned into the
          // same words.
          r[key] = word == "true" ? "yes" : "no";
        } else if (word != "null") {
          // Only the first character is checked: a bare value must begin with a digit or a minus
          // sign.
          EXPECT_NE(word.find_first_not_of("-0123456789"), 0u) << word;
          r[key] = word;
        }
      }
    } while (Accept(','));
    Expect('}');
    return r;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a control byte inside a string";
      if (c == '\\') {
        char e = s_[i_++];
        if (e == 'u') {
          out += static_cast<char>(std::stoi(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
        } else {
          out += e;
        }
      } else {
        out += c;
      }
    }
    Expect('"');
    return out;
  }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n')) ++i_;
  }
  // Returns a NUL at the end of the text, which matches no character the parser asks for, so
  // Accept fails there and does not advance.
  char Peek() {
    Space();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  bool Accept(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  // ASSERT_TRUE needs a void function and leaves only this one: the test is marked failed, but the
  // caller reads on.
  void Expect(char c) { ASSERT_TRUE(Accept(c)) << "expected " << c << " at " << i_; }

  // A reference, so the string passed in must outlive the reader.
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace tw
