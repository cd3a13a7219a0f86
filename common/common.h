#pragma once
// Qt-free helpers shared by the windows and the command line.
namespace ordovane::common {}
