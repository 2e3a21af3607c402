#pragma once
// The tool's commands, one handler each (the table of cliArgs.h names them): each reads its
// arguments, runs the steps the window would run through the same classes, and prints.
#include <iosfwd>

#include "cli/cliArgs.h"
#include "cli/dataFolder.h"

namespace kelpics::cli {

int CmdList(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdNew(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdAddScreen(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdMark(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdScan(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdShow(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdPreview(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdExport(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdLayouts(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdProfiles(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdProfileAdd(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdCategories(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);
int CmdPublish(TSession& s, const TArgs& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace kelpics::cli
