#pragma once

#include <vector>

#include "stopwatch/controller.h"
#include "toolkit/button.h"
#include "toolkit/data.h"
#include "toolkit/form.h"
#include "toolkit/grid.h"
#include "toolkit/label.h"
#include "toolkit/timer.h"

// The main window. Its fields point at the components its design creates (the window owns them);
// its handlers are bound to their events by name through PublishedMethods().
class TForm1 : public TForm
{
public:
    // The window's connection takes the deployment's setting in place of the designed one.
    explicit TForm1(TComponent* owner);

    TButton* B1 = nullptr;
    TButton* B2 = nullptr;
    TButton* B3 = nullptr;
    TButton* BtnRun = nullptr;
    TButton* B4 = nullptr;
    TButton* B5 = nullptr;
    TLabel* L1 = nullptr;
    TTimer* Timer1 = nullptr;
    TTimer* Timer2 = nullptr;
    TADOConnection* ADOConnection1 = nullptr;
    TADOQuery* ADOQuery1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TButton* B6 = nullptr;

    void Timer1Timer(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Timer2Timer(TObject* Sender);
    void B5Click(TObject* Sender);
    void B4Click(TObject* Sender);
    void B1Click(TObject* Sender);
    void B2Click(TObject* Sender);
    void B3Click(TObject* Sender);
    void B6Click(TObject* Sender);
    void BtnRunClick(TObject* Sender);

    static const FormDesign& Design();
    static const std::vector<PublishedMethod<TForm1>>& PublishedMethods();
    static const std::vector<PublishedField<TForm1>>& PublishedFields();
};

// Unit-level variables: the main window, and the stopwatch's ticks, reading and blink count.
extern TForm1* Form1;
extern stopwatch::StopwatchState Watch;
