// The wizard's dialogs are written in their own units (Welcome, Begin,
// PathDialog, DiskSpace, CopyDialog); this unit carries their shared header.
#include "installer/ui/WizardForms.h"
