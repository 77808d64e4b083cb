#pragma once
// The program's icon, the leaf of packaging/vrn.svg painted in code: the
// system's Qt has no SVG image reader.

#include <QIcon>

namespace vrn {

QIcon ProgramIcon();

}  // namespace vrn
