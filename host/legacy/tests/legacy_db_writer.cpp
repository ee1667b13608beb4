// Writes a local-storage LevelDB the way the earlier build kept it, for the host-level import test:
//   legacy_db_writer <folder> name=value ...   (values stored as Latin-1 text)
#include <leveldb/db.h>

#include <iostream>
#include <memory>
#include <string>

#include "legacy_import.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: legacy_db_writer <folder> name=value ...\n";
    return 2;
  }
  leveldb::Options options;
  options.create_if_missing = true;
  leveldb::DB* raw = nullptr;
  leveldb::Status status = leveldb::DB::Open(options, argv[1], &raw);
  if (!status.ok()) {
    std::cerr << status.ToString() << "\n";
    return 1;
  }
  std::unique_ptr<leveldb::DB> db(raw);
  for (int i = 2; i < argc; ++i) {
    std::string item = argv[i];
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string value(1, '\x01');
    value += item.substr(eq + 1);
    if (!db->Put({}, murlex::legacy::legacy_key(item.substr(0, eq)), value).ok()) return 1;
  }
  return 0;
}
