// SPDX-License-Identifier: GPL-3.0-or-later
#include "EndRequests.h"

namespace obscurion {

// A Windows session end reaches the window through Qt's session manager, which the jobs of
// the window answer; there is nothing more to listen for.
struct EndRequests::Listener
{};

EndRequests::EndRequests(QObject *parent)
    : QObject(parent), m_listener(std::make_unique<Listener>())
{}

EndRequests::~EndRequests() = default;

} // namespace obscurion
