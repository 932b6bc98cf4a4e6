package java.io;

// A file of the scripts; its engine object (a data file) lives in the native box.
public class File {
}
