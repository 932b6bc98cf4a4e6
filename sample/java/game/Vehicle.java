package java.game;

import java.util.resource.GameRef;

// The game's side of a car: the class that network and replay code asks to make cars.
public class Vehicle extends GameRef {
}
