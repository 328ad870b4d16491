#define KELVO_BUILD
#include "link/kelvo.h"
