#pragma once
// Registers LumoPM's menus, string table, dialog templates, icon and bitmap with the window
// classes. Call once, after the application has connected to the window system.
void registerResources();
