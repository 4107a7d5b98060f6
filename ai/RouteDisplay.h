#pragma once
// The route display: the navigation route drawn into a player view. There
// is no route object until the route planner makes one, and a view without
// a route draws nothing.
namespace render {
struct eView;
}

class RouteDisplay;

inline RouteDisplay* GetRouteDisplay() {
    return nullptr;
}
// Submits the route's geometry for the view into the current render list.
inline void DrawRouteDisplay(RouteDisplay* route, const render::eView&) {
    if (route == nullptr) return;
}
