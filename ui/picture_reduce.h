#pragma once
// The window's reductions are the pictures' own (TRowReducer).
#include "pictures/row_reducer.h"
