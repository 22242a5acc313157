// msbgen SOURCE OUTPUT
//
// Compiles one message source into a message file: the texts of one
// facility of one product in one language. See msb_source.cpp for the
// source form and msb_layout.cpp for the file it writes.
#include <fstream>
#include <iostream>

#include "msbgen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: msbgen SOURCE OUTPUT\n";
    return 2;
  }
  try {
    const std::filesystem::path out = argv[2];
    const std::vector<uint8_t> bytes = msbgen::build_file(msbgen::read_source(argv[1]));
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    std::filesystem::path tmp = out;
    tmp += ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) throw msbgen::failure(tmp.string() + ": cannot be written");
    }
    std::filesystem::rename(tmp, out);
  } catch (const std::exception& e) {
    std::cerr << "msbgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
