#pragma once
// Our small form and control library, in one include for the programs:
// the application object (Application.h), forms (Form.h), their controls
// (Controls.h) and the tables they are described by (FormTables.h).
#include "Application.h"
#include "Controls.h"
#include "Form.h"
#include "FormTables.h"
