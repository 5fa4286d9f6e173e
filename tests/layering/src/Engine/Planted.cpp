// A file of the engine that includes the scripting host: the layering check must refuse it.
#include "Scripting/Scripting.h"
