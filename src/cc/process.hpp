// tlac-cc's names for the support tier's files, processes and paths, which its parts share with
// the other programs.
#pragma once

#include "diagnostics.hpp"
#include "file_system.hpp"
#include "paths.hpp"
#include "processes.hpp"

namespace tlac_cc {

using tlac::Args;
using tlac::Streams;

using tlac::capture;
using tlac::ChildEnd;
using tlac::exec;
using tlac::exit_like;
using tlac::find_program;
using tlac::run;
using tlac::run_to_end;
using tlac::self_path;

using tlac::files_in;
using tlac::is_directory;
using tlac::is_executable;
using tlac::is_file;
using tlac::make_directories;
using tlac::make_temporary_directory;
using tlac::make_temporary_file;
using tlac::read_file;
using tlac::remove_temporary_directory;
using tlac::replace_file;
using tlac::write_file;

using tlac::base_name;
using tlac::directory_of;
using tlac::split_lines;

using tlac::error_text;

} // namespace tlac_cc
