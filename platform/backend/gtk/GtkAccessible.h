// The form's painted controls as ATK objects, so that assistive technology (through the AT-SPI
// bridge GTK loads) finds them: the drawing area that shows a form has an accessible object whose
// children are the form's controls, each one an AtkObject made from the control's own
// description (TControl::Accessible): its role, name, description and states, its extents
// (AtkComponent), its actions (AtkAction), its value (AtkValue) and a label's text (AtkText).
//
// Objects are made when assistive technology first asks for them; a change a control reports
// reaches only the objects that were made. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include "platform/forms/Accessibility.h"

class TForm;
class TControl;
class TWinControl;

// A drawing area for Form whose accessible object lists the form's controls.
GtkWidget* NewFormArea(TForm& Form);
// Before the form goes: its objects turn defunct and forget it.
void FormAreaDetach(GtkWidget* Area);
// The form's focus moved to Focused (null: none).
void FormAreaFocusChanged(GtkWidget* Area, TWinControl* Focused);
// A control of the form reported a change.
void FormAreaControlChanged(GtkWidget* Area, TControl& Control, TAccessibleChange Change);
