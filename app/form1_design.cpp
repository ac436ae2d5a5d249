// The design of Form1: every stored setting of the window and of its components, in creation order.
// Settings not listed keep the toolkit's defaults.

#include "app/time.h"

namespace {

using P = DesignProperty;
using Set = std::vector<std::u16string>;

// A button's stored settings; the others keep the defaults, among them ParentFont: the form's font.
std::vector<P> button(int left, int top, const char16_t* caption, int tabOrder, const char16_t* onClick)
{
    return {
        { u"Left", std::int64_t { left } },
        { u"Top", std::int64_t { top } },
        { u"Width", std::int64_t { 75 } },
        { u"Height", std::int64_t { 25 } },
        { u"Caption", std::u16string(caption) },
        { u"TabOrder", std::int64_t { tabOrder } },
        { u"OnClick", DesignHandler { onClick } },
    };
}

// B1 alone stores the form's font values with itself (ParentFont false); they are the same.
std::vector<P> withFormFont(std::vector<P> properties)
{
    const std::vector<P> font = {
        { u"Font.Charset", DesignIdent { u"DEFAULT_CHARSET" } },
        { u"Font.Color", DesignIdent { u"clWindowText" } },
        { u"Font.Height", std::int64_t { -11 } },
        { u"Font.Name", std::u16string(u"MS Sans Serif") },
        { u"Font.Style", Set {} },
        { u"ParentFont", false },
    };
    properties.insert(properties.begin() + 5, font.begin(), font.end());
    return properties;
}

} // namespace

const FormDesign& TForm1::Design()
{
    static const FormDesign design {
        u"TForm1",
        u"Form1",
        {
            { u"Left", std::int64_t { 436 } },
            { u"Top", std::int64_t { 216 } },
            { u"Caption", std::u16string(u"Form1") },
            { u"ClientHeight", std::int64_t { 188 } },
            { u"ClientWidth", std::int64_t { 343 } },
            { u"Color", DesignIdent { u"clBtnFace" } },
            { u"Font.Charset", DesignIdent { u"DEFAULT_CHARSET" } },
            { u"Font.Color", DesignIdent { u"clWindowText" } },
            { u"Font.Height", std::int64_t { -11 } },
            { u"Font.Name", std::u16string(u"MS Sans Serif") },
            { u"Font.Style", Set {} },
            { u"OldCreateOrder", false },
            { u"OnCreate", DesignHandler { u"FormCreate" } },
            { u"PixelsPerInch", std::int64_t { 96 } },
            { u"TextHeight", std::int64_t { 13 } },
        },
        {
            { u"TLabel", u"L1",
                {
                    { u"Left", std::int64_t { 16 } },
                    { u"Top", std::int64_t { 128 } },
                    { u"Width", std::int64_t { 9 } },
                    { u"Height", std::int64_t { 37 } },
                    { u"Font.Charset", DesignIdent { u"DEFAULT_CHARSET" } },
                    { u"Font.Color", DesignIdent { u"clWindowText" } },
                    { u"Font.Height", std::int64_t { -32 } },
                    { u"Font.Name", std::u16string(u"MS Sans Serif") },
                    { u"Font.Style", Set {} },
                    { u"ParentFont", false },
                } },
            { u"TButton", u"B1", withFormFont(button(8, 18, u"运行", 0, u"B1Click")) },
            { u"TButton", u"B2", button(170, 18, u"暂停", 1, u"B2Click") },
            { u"TButton", u"B3", button(8, 49, u"结束", 2, u"B3Click") },
            { u"TButton", u"BtnRun", button(89, 18, u"开始", 3, u"BtnRunClick") },
            { u"TButton", u"B4", button(89, 49, u"保存", 4, u"B4Click") },
            { u"TButton", u"B5", button(8, 80, u"查看", 5, u"B5Click") },
            { u"TDBGrid", u"DBGrid1",
                {
                    { u"Left", std::int64_t { 272 } },
                    { u"Top", std::int64_t { 18 } },
                    { u"Width", std::int64_t { 67 } },
                    { u"Height", std::int64_t { 41 } },
                    { u"DataSource", DesignReference { u"DataSource1" } },
                    { u"TabOrder", std::int64_t { 6 } },
                    { u"TitleFont.Charset", DesignIdent { u"DEFAULT_CHARSET" } },
                    { u"TitleFont.Color", DesignIdent { u"clWindowText" } },
                    { u"TitleFont.Height", std::int64_t { -11 } },
                    { u"TitleFont.Name", std::u16string(u"MS Sans Serif") },
                    { u"TitleFont.Style", Set {} },
                    { u"Columns",
                        std::vector<DesignItem> {
                            { {
                                { u"Expanded", false },
                                { u"FieldName", std::u16string(u"id") },
                                { u"Width", std::int64_t { 127 } },
                            } },
                            { {
                                { u"Expanded", false },
                                { u"FieldName", std::u16string(u"time") },
                                { u"ReadOnly", true },
                                { u"Width", std::int64_t { 176 } },
                            } },
                        } },
                } },
            { u"TButton", u"B6", button(89, 80, u"记录", 7, u"B6Click") },
            { u"TTimer", u"Timer1",
                {
                    { u"Enabled", false },
                    { u"Interval", std::int64_t { 1 } },
                    { u"OnTimer", DesignHandler { u"Timer1Timer" } },
                    { u"Left", std::int64_t { 208 } },
                    { u"Top", std::int64_t { 120 } },
                } },
            { u"TTimer", u"Timer2",
                {
                    { u"Interval", std::int64_t { 400 } },
                    { u"OnTimer", DesignHandler { u"Timer2Timer" } },
                    { u"Left", std::int64_t { 240 } },
                    { u"Top", std::int64_t { 120 } },
                } },
            { u"TADOConnection", u"ADOConnection1",
                {
                    { u"Connected", true },
                    // The deployment's setting file, when it holds one, stands in for this default.
                    { u"ConnectionString",
                        std::u16string(
                            u"Provider=MSDASQL.1;Password=;Persist Security Info=True;User ID=root;Data Source=zuror8") },
                    { u"Left", std::int64_t { 240 } },
                    { u"Top", std::int64_t { 152 } },
                } },
            { u"TADOQuery", u"ADOQuery1",
                {
                    { u"Active", true },
                    { u"Connection", DesignReference { u"ADOConnection1" } },
                    { u"CursorType", DesignIdent { u"ctStatic" } },
                    { u"SQL.Strings", std::vector<std::u16string> { u"select * from ranklist;" } },
                    { u"Left", std::int64_t { 272 } },
                    { u"Top", std::int64_t { 152 } },
                } },
            { u"TDataSource", u"DataSource1",
                {
                    { u"DataSet", DesignReference { u"ADOQuery1" } },
                    { u"Left", std::int64_t { 304 } },
                    { u"Top", std::int64_t { 152 } },
                } },
        },
    };
    return design;
}
