// local stand-in until the window layer lands
