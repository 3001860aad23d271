package tessaly.test;

/** Prints the number of arguments, then each on a line of its own. */
public class PrintArgs {
    public static void main(String[] args) {
        System.out.println("args=" + args.length);
        for (String a : args) System.out.println(a);
    }
}
