#pragma once

#include <functional>
#include <map>
#include <string>

#include "toolkit/design.h"

// The component classes a design can name.
std::map<std::u16string, ComponentFactory, std::less<>> toolkitComponentClasses();
