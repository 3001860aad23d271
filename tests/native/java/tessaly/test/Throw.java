package tessaly.test;

/** A main that ends with an exception. */
public class Throw {
    public static void main(String[] args) {
        throw new IllegalStateException(args.length == 0 ? "test exception" : args[0]);
    }
}
