#include "bare_window.h"

#include <chrono>
#include <cstdio>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace {

QFont pixelFont(int pixels)
{
    QFont font;
    font.setFamilies({ QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif") });
    font.setPixelSize(pixels);
    return font;
}

} // namespace

BareWindow::BareWindow()
{
    setWindowTitle(QStringLiteral("Form1"));
    resize(343, 188);
    setFont(pixelFont(11));
    const struct
    {
        const char* caption;
        QRect place;
    } buttons[] = {
        { "运行", { 8, 18, 75, 25 } },
        { "暂停", { 170, 18, 75, 25 } },
        { "结束", { 8, 49, 75, 25 } },
        { "开始", { 89, 18, 75, 25 } },
        { "保存", { 89, 49, 75, 25 } },
        { "查看", { 8, 80, 75, 25 } },
        { "记录", { 89, 80, 75, 25 } },
    };
    for (const auto& b : buttons)
        (new QPushButton(QString::fromUtf8(b.caption), this))->setGeometry(b.place);
    auto* grid = new QTableWidget(0, 2, this);
    grid->setHorizontalHeaderLabels({ QStringLiteral("id"), QStringLiteral("time") });
    grid->setGeometry(272, 18, 67, 41);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(pixelFont(32));
    m_label->move(16, 128);
    m_label->resize(9, 37);

    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void BareWindow::startClock()
{
    m_timer.start();
}

void BareWindow::tick()
{
    static const auto start = std::chrono::steady_clock::now();
    const long long s
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600 % 60, s / 60 % 60, s % 60);
    const QString reading = QString::fromLatin1(text);
    if (reading == m_label->text())
        return;
    m_label->setText(reading);
    m_label->adjustSize();
}
