package tessaly.test;

/** Prints name=value for every system property named in the arguments. */
public class PrintProperties {
    public static void main(String[] args) {
        for (String name : args) System.out.println(name + "=" + System.getProperty(name));
    }
}
