package tessaly.test;

/** Each argument once on System.out and once on System.err. */
public class PrintBoth {
    public static void main(String[] args) {
        for (String a : args) {
            System.out.println("out:" + a);
            System.err.println("err:" + a);
        }
        System.out.println("same stream=" + (System.out == System.err));
    }
}
