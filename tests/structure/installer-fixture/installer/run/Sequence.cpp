// A main sequence that shows a dialog itself: a breach of the floor.
#include "installer/ui/Dialog.h"
