#pragma once

#include <vector>

#include "stopwatch/controller.h"
#include "toolkit/button.h"
#include "toolkit/data.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/label.h"
#include "toolkit/timer.h"

// TForm1's published fields and methods, in declared order: the one list from which the class
// declares them and publishes them by name. Each field points at the component of its name in the
// design (the window owns the components); the design binds each method to its event by name. A
// design that names a method or component missing here, or that leaves one of these unused, fails
// the start.
#define TFORM1_PUBLISHED_FIELDS(FIELD)                                                                                 \
    FIELD(TButton, B1)                                                                                                 \
    FIELD(TButton, B2)                                                                                                 \
    FIELD(TButton, B3)                                                                                                 \
    FIELD(TButton, BtnRun)                                                                                             \
    FIELD(TButton, B4)                                                                                                 \
    FIELD(TButton, B5)                                                                                                 \
    FIELD(TLabel, L1)                                                                                                  \
    FIELD(TTimer, Timer1)                                                                                              \
    FIELD(TTimer, Timer2)                                                                                              \
    FIELD(TADOConnection, ADOConnection1)                                                                              \
    FIELD(TADOQuery, ADOQuery1)                                                                                        \
    FIELD(TDataSource, DataSource1)                                                                                    \
    FIELD(TDBGrid, DBGrid1)                                                                                            \
    FIELD(TButton, B6)
#define TFORM1_PUBLISHED_METHODS(METHOD)                                                                               \
    METHOD(Timer1Timer)                                                                                                \
    METHOD(FormCreate)                                                                                                 \
    METHOD(Timer2Timer)                                                                                                \
    METHOD(B5Click)                                                                                                    \
    METHOD(B4Click)                                                                                                    \
    METHOD(B1Click)                                                                                                    \
    METHOD(B2Click)                                                                                                    \
    METHOD(B3Click)                                                                                                    \
    METHOD(B6Click)                                                                                                    \
    METHOD(BtnRunClick)

// The main window.
class TForm1 : public TForm
{
public:
    using TForm::TForm;

#define TFORM1_FIELD(Type, name) Type* name = nullptr;
    TFORM1_PUBLISHED_FIELDS(TFORM1_FIELD)
#undef TFORM1_FIELD

#define TFORM1_METHOD(name) void name(TObject* Sender);
    TFORM1_PUBLISHED_METHODS(TFORM1_METHOD)
#undef TFORM1_METHOD

    static const FormDesign& Design();
    static const std::vector<PublishedMethod<TForm1>>& PublishedMethods();
    static const std::vector<PublishedField<TForm1>>& PublishedFields();
};

// Unit-level variables: the main window, and the stopwatch's ticks, reading and blink count.
extern TForm1* Form1;
extern stopwatch::StopwatchState Watch;
