// The text status screen: last body index and zoom, shown while graphics mode is off.
#pragma once

void info(int r, float& zo);
