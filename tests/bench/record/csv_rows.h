// A CSV file the bench wrote, read back as a spreadsheet reads it: rows of
// cells, a quoted cell's doubled quotes made one and its commas and line
// breaks kept, each row a map from the header's names to its cells.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace csv_rows {

using Row = std::map<std::string, std::string>;

// Every record of `text`, each as its cells.
inline std::vector<std::vector<std::string>> Records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      cells.push_back(std::move(cell));
      cell.clear();
      records.push_back(std::move(cells));
      cells.clear();
    } else {
      cell += c;
    }
  }
  return records;
}

// The header's names, and every row after it by those names.
struct Table {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  // How many cells some row had that the header does not name.
  size_t ragged = 0;
};

inline Table Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> records = Records(text.str());
  Table table;
  if (records.empty()) return table;
  table.columns = records.front();
  for (size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() != table.columns.size()) ++table.ragged;
    Row row;
    for (size_t i = 0; i < records[r].size() && i < table.columns.size(); ++i) {
      row[table.columns[i]] = records[r][i];
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace csv_rows
